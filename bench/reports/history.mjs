// History rows as the core lists them, newest first: SOL and token transfers in both directions.
const WATCHED = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const TOKENS = [
  ["SOL", null, 9],
  ["USDC", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", 6],
  ["BONK", "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", 5],
];

export function history(count) {
  return Array.from({ length: count }, (_, i) => {
    const [symbol, mint, decimals] = TOKENS[i % TOKENS.length];
    return {
      tx_id: `5sig${String(i).padStart(6, "0")}K${(i * 7919).toString(36)}`,
      watched_address: WATCHED,
      mint,
      symbol,
      network: "solana",
      direction: i % 2 ? "in" : "out",
      status: i % 17 ? "confirmed" : "failed",
      amount: 1_000_000 + i * 13,
      network_fee: 5000,
      provider_fee: i % 3 ? 150_000 : null,
      native_fee_symbol: "SOL",
      token_decimals: decimals,
      from_address: `From${(i % 97).toString(36)}Addr${i}`,
      to_address: `To${(i % 89).toString(36)}Addr${i}`,
      timestamp: 1_767_000_000 - i * 60,
      created_at: 1_767_000_000 - i * 60,
      slot: null,
      confirmations: null,
      block_height: null,
      internal: false,
      raw_data: null,
      note: null,
      cluster: i % 5 ? "devnet" : "mainnet-beta",
    };
  });
}
