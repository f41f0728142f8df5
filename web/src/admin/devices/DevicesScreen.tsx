// "Devices & Pairing": the computers and phones that use the shop, and pairing a new phone.
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Badge, DataTable, PageHeader, formatDateTime, useToast, type Column } from '../../kit';
import { DeviceDialog } from './DeviceDialog';
import { PairDeviceDialog } from './PairDeviceDialog';
import { STATUS_TONE, isOnline, rowAction, type Device } from './devices';
import './devices.css';

export default function DevicesScreen() {
  const devices = useList<{ data: Device[] }>('/devices');
  const client = useQueryClient();
  const toast = useToast();
  const [editing, setEditing] = useState<Device | null>(null);
  const [pairing, setPairing] = useState(false);
  const reload = () => void invalidatePrefixes(client, '/devices');

  const columns = useMemo<Column<Device>[]>(() => {
    const act = async (d: Device) => {
      const a = rowAction(d.status);
      if (!a) return;
      try {
        await apiClient.put(`/devices/${String(d.id)}`, { status: a.status });
        toast.success(a.toast);
        void invalidatePrefixes(client, '/devices');
      } catch (error) {
        toast.error(errorMessage(error));
      }
    };
    return [
      {
        key: 'name',
        label: 'Device',
        render: (d) => (
          <>
            <b>{d.name}</b>
            <div className="muted small">
              {d.platform}
              {d.app_version ? ` · v${d.app_version}` : ''}
            </div>
          </>
        ),
      },
      { key: 'user', label: 'User', render: (d) => d.user?.name ?? '-', csv: (d) => d.user?.name ?? '' },
      { key: 'branch', label: 'Branch', render: (d) => d.branch?.name ?? '-', csv: (d) => d.branch?.name ?? '' },
      {
        key: 'last_seen_at',
        label: 'Last seen',
        render: (d) => (
          <>
            {isOnline(d.last_seen_at) ? <Badge tone="green">online</Badge> : null} {d.last_seen_at ? formatDateTime(d.last_seen_at) : 'never'}
          </>
        ),
      },
      {
        key: 'connection',
        label: 'Connection',
        render: (d) => (
          <>
            {d.connection || '-'}
            {d.remote_allowed ? <div className="muted small">remote allowed</div> : null}
          </>
        ),
      },
      { key: 'status', label: 'Status', render: (d) => <Badge tone={STATUS_TONE[d.status] ?? 'gray'}>{d.status}</Badge> },
      {
        key: '_actions',
        label: '',
        csv: () => '',
        render: (d) => {
          const a = rowAction(d.status);
          return (
            <span className="device-actions">
              {a ? (
                <button type="button" className={a.primary ? 'btn btn-sm btn-primary' : 'btn btn-sm'} onClick={() => void act(d)}>
                  {a.label}
                </button>
              ) : null}
              <button type="button" className="btn btn-sm" onClick={() => setEditing(d)}>
                Edit
              </button>
            </span>
          );
        },
      },
    ];
  }, [client, toast]);

  return (
    <div className="page">
      <PageHeader title="Devices & Pairing" sub="Computers and phones using this shop. Disabled or revoked devices cannot open anything.">
        <button type="button" className="btn btn-primary" onClick={() => setPairing(true)}>
          Add device
        </button>
      </PageHeader>
      <DataTable<Device>
        columns={columns}
        rows={devices.data?.data ?? []}
        loading={devices.isLoading}
        error={devices.error ?? undefined}
        onRetry={reload}
        tableId="devices"
        exportName="devices"
        emptyText="No devices yet."
        onRowOpen={setEditing}
      />
      {editing ? (
        <DeviceDialog
          d={editing}
          onClose={() => {
            setEditing(null);
            reload();
          }}
        />
      ) : null}
      {pairing ? (
        <PairDeviceDialog
          onClose={() => {
            setPairing(false);
            reload();
          }}
        />
      ) : null}
    </div>
  );
}
