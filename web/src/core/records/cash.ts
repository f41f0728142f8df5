/** The note and coin values counted when the Shop Server sends no list of its own, largest first. */
export const DENOMINATIONS: readonly number[] = [2000, 500, 200, 100, 50, 20, 10, 5, 2, 1];
