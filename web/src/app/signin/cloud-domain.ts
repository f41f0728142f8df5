/** The maker's cloud domain (build setting VITE_QV_CLOUD_DOMAIN). */
export const CLOUD_DOMAIN: string = import.meta.env.VITE_QV_CLOUD_DOMAIN || 'quillmere.example';
