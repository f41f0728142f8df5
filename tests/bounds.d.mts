// Types of bounds.mjs for the web build's configuration.
export declare const waitScale: number;
export declare function bound(ms: number): number;
