import { ConnectionSettings } from './ConnectionSettings';

/** The "Server Connection" screen: the connection panel without a done step. */
export default function ServerConnectionScreen() {
  return (
    <div className="page conn-page">
      <h1 className="page-title">Server Connection</h1>
      <ConnectionSettings />
    </div>
  );
}
