// "Default Masters": the ready-made masters panel at full size.
import { PageHeader } from '../../kit';
import { DefaultMastersPanel } from '../../kit/default-masters';

export default function DefaultMastersScreen() {
  return (
    <div className="page">
      <PageHeader
        title="Default Masters"
        sub="Copy Quillmere ready-made categories, companies, suppliers and medicines into your shop"
      />
      <DefaultMastersPanel />
    </div>
  );
}
