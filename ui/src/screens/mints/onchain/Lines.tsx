/** A text from outside (a file, the chain, the core) shown as text with its line breaks. */
export function Lines({ text }: { text: string }) {
  return <span style={{ whiteSpace: "pre-line", wordBreak: "break-word" }}>{text}</span>;
}
