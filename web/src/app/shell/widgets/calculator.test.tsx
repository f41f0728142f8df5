import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AppProviders } from '../../AppProviders';
import { Calculator } from './Calculator';
import { calculate, evaluateExpression, formatResult } from './calculator';

describe('evaluateExpression and the shown result', () => {
  it.each([
    ['2+3*4', 14, '14'],
    ['(2+3)*4', 20, '20'],
    ['50%*200', 100, '100'],
    ['-3--2', -1, '-1'],
    ['1/3', 0.333333, '0.333333'],
    ['.5', 0.5, '0.5'],
    [' 2 × 3 ÷ 4 ', 1.5, '1.5'],
    ['1e3+1', 1001, '1,001'],
    ['123456789*10', 1234567890, '1,23,45,67,890'],
    ['-0*1', 0, '0'],
  ])('%s gives %s', (expression, value, shown) => {
    expect(calculate(expression)).toBe(value);
    expect(formatResult(value)).toBe(shown);
  });

  it.each([
    ['5.', 'Unexpected .'],
    ['2*(3', 'Missing )'],
    ['2x', 'Unexpected x'],
    ['*2', 'Bad number'],
    ['2+', 'Bad number'],
  ])('%s fails with "%s" and shows no result', (expression, message) => {
    expect(() => evaluateExpression(expression)).toThrow(message);
    expect(calculate(expression)).toBeNull();
  });

  it('gives no result for an empty text or a non-finite number', () => {
    expect(evaluateExpression('')).toBe(0);
    for (const expression of ['', '  ', '1/0', '0/0', '-1/0', '1e400']) expect(calculate(expression)).toBeNull();
  });
});

describe('the calculator dialog', () => {
  const input = () => screen.getByRole('textbox', { name: 'Expression' }) as HTMLInputElement;
  const history = () => within(screen.getByRole('list', { name: 'History' })).getAllByRole('listitem').map((li) => li.textContent);
  const renderOpen = () =>
    render(
      <AppProviders>
        <Calculator open onClose={() => undefined} />
      </AppProviders>,
    );

  it('puts the plain number back in the input and the display form first in the history; eight lines at most', () => {
    renderOpen();
    fireEvent.change(input(), { target: { value: '1234.5*1' } });
    expect(screen.getByTestId('calc-result')).toHaveTextContent('= 1,234.5');
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(input().value).toBe('1234.5');
    expect(history()[0]).toBe('1234.5*1 = 1,234.5');
    // The number left in the input evaluates again.
    fireEvent.click(screen.getByRole('button', { name: '+' }));
    fireEvent.click(screen.getByRole('button', { name: '1' }));
    fireEvent.click(screen.getByRole('button', { name: '=' }));
    expect(input().value).toBe('1235.5');
    for (let i = 1; i <= 7; i++) {
      fireEvent.change(input(), { target: { value: `${i}+${i}` } });
      fireEvent.keyDown(input(), { key: 'Enter' });
    }
    expect(history()).toHaveLength(8);
    expect(history()[0]).toBe('7+7 = 14');
    expect(history()).not.toContain('1234.5*1 = 1,234.5');
    expect(history()[7]).toBe('1234.5+1 = 1,235.5');
  });

  it('removes letters typed or pasted and stores nothing for 1/0', () => {
    renderOpen();
    fireEvent.change(input(), { target: { value: '12abc+3=x' } });
    expect(input().value).toBe('12+3');
    fireEvent.change(input(), { target: { value: '1/0' } });
    expect(screen.getByTestId('calc-result')).toHaveTextContent('');
    expect(screen.getByRole('button', { name: 'Copy result' })).toBeDisabled();
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(input().value).toBe('1/0');
    expect(screen.queryByRole('list', { name: 'History' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'C' }));
    expect(input().value).toBe('');
  });
});
