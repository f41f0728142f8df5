/** The product icon: a white cross on a blue rounded square with a green leaf. */
export function ProductIcon({ size }: { size: number }) {
  return (
    <svg viewBox="0 0 512 512" width={size} height={size} aria-hidden="true" className="product-icon">
      <rect width="512" height="512" rx="112" ry="112" fill="#1d4ed8" />
      <path d="M206 96h100v110h110v100H306v110H206V306H96V206h110z" fill="#ffffff" />
      <path d="M372 444c-8-46 6-92 52-118 20-11 42-16 62-16-2 46-20 90-58 114-16 10-36 17-56 20z" fill="#22c55e" />
      <path d="M372 444c14-40 40-74 80-102" stroke="#15803d" strokeWidth="10" strokeLinecap="round" fill="none" />
    </svg>
  );
}
