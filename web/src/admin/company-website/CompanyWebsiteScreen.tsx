// The Customer Website screen: the shop's own website settings.
import { PageHeader, WebsitePanel } from '../../kit';

export default function CompanyWebsiteScreen() {
  return (
    <div className="page">
      <PageHeader title="Customer Website" sub="Your pharmacy's own website and online medicine orders" />
      <div className="card" style={{ maxWidth: 1000, padding: '10px 14px' }}>
        <WebsitePanel path="/company-website" />
      </div>
    </div>
  );
}
