import { render, screen } from '@testing-library/react';
import { AppRoot } from './App';

describe('App', () => {
  it('shows the product name on any route', async () => {
    window.location.hash = '#/somewhere/else';
    render(<AppRoot />);
    expect(await screen.findByRole('heading', { name: 'Quillmere' })).toBeInTheDocument();
  });
});
