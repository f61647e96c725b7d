export { invoke, invokePlugin, listen, emit, drawnInSoftware } from "./core";
export type { PluginCommand, EventMessage, Unlisten, HalvekBridge } from "./core";
export type { CommandName, CommandArgs, CommandResult, CoreCommands } from "./commands";
export * as plugins from "./plugins";
export type { Update, DialogFilter } from "./plugins";
export type * from "./records";
