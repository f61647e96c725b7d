import type { ReactNode } from "react";

/** Points of a star around (cx, cy), `n` tips on radius `outer`, notches on radius `inner`. */
function star(cx: number, cy: number, outer: number, inner: number, n: number, turn = -Math.PI / 2): string {
  const points: string[] = [];
  for (let i = 0; i < 2 * n; i++) {
    const r = i % 2 === 0 ? outer : inner;
    const a = turn + (i * Math.PI) / n;
    points.push(`${(cx + r * Math.cos(a)).toFixed(2)},${(cy + r * Math.sin(a)).toFixed(2)}`);
  }
  return points.join(" ");
}

const rows = (colors: string[]) =>
  colors.map((c, i) => <rect key={i} x={0} y={(20 / colors.length) * i} width={30} height={20 / colors.length} fill={c} />);
const columns = (colors: string[]) =>
  colors.map((c, i) => <rect key={i} x={(30 / colors.length) * i} y={0} width={30 / colors.length} height={20} fill={c} />);

// Drawn, not typed: a desktop without an emoji font shows flag emoji as empty boxes.
const FLAGS: Record<string, ReactNode> = {
  en: (
    <>
      <rect width={30} height={20} fill="#012169" />
      <path d="M0,0 L30,20 M30,0 L0,20" stroke="#fff" strokeWidth={4} />
      <path d="M0,0 L30,20 M30,0 L0,20" stroke="#C8102E" strokeWidth={1.4} />
      <path d="M15,0 V20 M0,10 H30" stroke="#fff" strokeWidth={6} />
      <path d="M15,0 V20 M0,10 H30" stroke="#C8102E" strokeWidth={3.4} />
    </>
  ),
  de: rows(["#000", "#DD0000", "#FFCE00"]),
  fr: columns(["#0055A4", "#fff", "#EF4135"]),
  es: (
    <>
      <rect width={30} height={20} fill="#AA151B" />
      <rect y={5} width={30} height={10} fill="#F1BF00" />
    </>
  ),
  it: columns(["#009246", "#fff", "#CE2B37"]),
  nl: rows(["#AE1C28", "#fff", "#21468B"]),
  pt: (
    <>
      <rect width={30} height={20} fill="#FF0000" />
      <rect width={12} height={20} fill="#006600" />
      <circle cx={12} cy={10} r={4} fill="#FFE000" />
      <rect x={10.3} y={7.6} width={3.4} height={4.4} rx={1} fill="#fff" stroke="#FF0000" strokeWidth={0.8} />
    </>
  ),
  pl: rows(["#fff", "#DC143C"]),
  tr: (
    <>
      <rect width={30} height={20} fill="#E30A17" />
      <circle cx={11} cy={10} r={5} fill="#fff" />
      <circle cx={12.25} cy={10} r={4} fill="#E30A17" />
      <polygon points={star(17.5, 10, 2.4, 0.95, 5, Math.PI)} fill="#fff" />
    </>
  ),
  hi: (
    <>
      {rows(["#FF9933", "#fff", "#138808"])}
      <circle cx={15} cy={10} r={2.6} fill="none" stroke="#000080" strokeWidth={0.7} />
      <circle cx={15} cy={10} r={0.6} fill="#000080" />
    </>
  ),
  ar: (
    <>
      {rows(["#00732F", "#fff", "#000"])}
      <rect width={7.5} height={20} fill="#FF0000" />
    </>
  ),
  ja: (
    <>
      <rect width={30} height={20} fill="#fff" />
      <circle cx={15} cy={10} r={6} fill="#BC002D" />
    </>
  ),
  ko: (
    <>
      <rect width={30} height={20} fill="#fff" />
      <g transform="rotate(33.7 15 10)">
        <path d="M10,10 A5,5 0 0 1 20,10 Z" fill="#CD2E3A" />
        <path d="M10,10 A5,5 0 0 0 20,10 Z" fill="#0047A0" />
        <circle cx={12.5} cy={10} r={2.5} fill="#CD2E3A" />
        <circle cx={17.5} cy={10} r={2.5} fill="#0047A0" />
      </g>
      <g fill="#000">
        <rect x={4} y={3} width={4} height={1} transform="rotate(33.7 6 3.5)" />
        <rect x={4.6} y={4.6} width={4} height={1} transform="rotate(33.7 6.6 5.1)" />
        <rect x={22} y={14.5} width={4} height={1} transform="rotate(33.7 24 15)" />
        <rect x={21.4} y={16.1} width={4} height={1} transform="rotate(33.7 23.4 16.6)" />
        <rect x={22} y={3} width={4} height={1} transform="rotate(-33.7 24 3.5)" />
        <rect x={21.4} y={4.6} width={4} height={1} transform="rotate(-33.7 23.4 5.1)" />
        <rect x={4} y={14.5} width={4} height={1} transform="rotate(-33.7 6 15)" />
        <rect x={4.6} y={16.1} width={4} height={1} transform="rotate(-33.7 6.6 16.6)" />
      </g>
    </>
  ),
  he: (
    <>
      <rect width={30} height={20} fill="#fff" />
      <rect y={2} width={30} height={3} fill="#0038B8" />
      <rect y={15} width={30} height={3} fill="#0038B8" />
      <g fill="none" stroke="#0038B8" strokeWidth={0.8}>
        <polygon points="15,6.3 18.2,11.85 11.8,11.85" />
        <polygon points="15,13.7 18.2,8.15 11.8,8.15" />
      </g>
    </>
  ),
  "zh-TW": (
    <>
      <rect width={30} height={20} fill="#FE0000" />
      <rect width={15} height={10} fill="#000095" />
      <polygon points={star(7.5, 5, 3.6, 2.2, 12)} fill="#fff" />
      <circle cx={7.5} cy={5} r={2} fill="#000095" />
      <circle cx={7.5} cy={5} r={1.6} fill="#fff" />
    </>
  ),
};

/** The flag of a menu language, 20 × 14 px unless told otherwise; nothing for an unknown code. */
export function Flag({ code, width = 20 }: { code: string; width?: number }) {
  const drawing = FLAGS[code];
  if (!drawing) return null;
  return (
    <svg
      viewBox="0 0 30 20"
      width={width}
      height={(width * 2) / 3}
      role="img"
      aria-hidden="true"
      data-flag={code}
      style={{ display: "inline-block", verticalAlign: "middle", borderRadius: 2, flexShrink: 0 }}
    >
      {drawing}
      <rect x={0.25} y={0.25} width={29.5} height={19.5} fill="none" stroke="rgba(0,0,0,0.25)" strokeWidth={0.5} />
    </svg>
  );
}
