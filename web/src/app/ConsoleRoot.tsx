import { SuperAdminShell } from '../console/shell/SuperAdminShell';

/** The maker's console, loaded lazily and only for platform staff. */
export default function ConsoleRoot() {
  return <SuperAdminShell />;
}
