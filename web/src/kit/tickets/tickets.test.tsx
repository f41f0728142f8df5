import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { TicketStatusBadge, TicketThread, ticketOptions, TICKET_STATUSES } from './tickets';

describe('ticket vocabulary', () => {
  it('labels options and shows an unknown status gray with blanks', () => {
    expect(ticketOptions(TICKET_STATUSES).map((o) => o.label)).toContain('Waiting Customer');
    render(<TicketStatusBadge status="on_hold_long" />);
    const badge = screen.getByText('on hold long');
    expect(badge.className).toMatch(/gray/);
  });

  it('puts the viewer\'s own messages on the right and names missing authors', () => {
    const ticket = {
      messages: [
        { id: 1, body: 'Printer stopped', is_staff: false, created_at: '2027-01-01T10:00:00Z' },
        { id: 2, body: 'Restart it', is_staff: true, created_at: '2027-01-01T10:05:00Z' },
      ],
    };
    const { container, rerender } = render(<TicketThread ticket={ticket} staffView />);
    expect(container.querySelectorAll('.bubble-row.mine .staff')).toHaveLength(1);
    expect(screen.getByText('Customer')).toBeInTheDocument();
    rerender(<TicketThread ticket={{ messages: [] }} staffView={false} />);
    expect(screen.getByText('No messages yet.')).toBeInTheDocument();
  });
});
