import { render, screen } from '@testing-library/react';
import { App } from './App';

describe('App', () => {
  it('shows the product name on any route', () => {
    window.location.hash = '#/somewhere/else';
    render(<App />);
    expect(screen.getByRole('heading', { name: 'Quillmere' })).toBeInTheDocument();
  });
});
