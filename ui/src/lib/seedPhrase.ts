/** The words of a typed or stored seed phrase, split on any run of whitespace. */
export const phraseWords = (phrase: string) => {
  const trimmed = phrase.trim();
  return trimmed ? trimmed.split(/\s+/) : [];
};
