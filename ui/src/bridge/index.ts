export { invoke, listen, emit, COMMAND_ARGS } from "./core";
export type { CommandName, PluginCommand, EventMessage, Unlisten, HalvekBridge } from "./core";
export * as plugins from "./plugins";
export type { Update, DialogFilter } from "./plugins";
export type * from "./records";
