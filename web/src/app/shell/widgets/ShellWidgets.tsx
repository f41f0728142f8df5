// The widgets around the workspace and the slots of the shell they fill.
import { useCallback, useMemo, useState } from 'react';
import { useAuth } from '../../../core/session';
import { useWorkspace } from '../../../core/workspace';
import { SalesReturnWithoutBill } from '../../../kit';
import type { ShellSlots } from '../AppShell';
import { AnnouncementBanners } from './AnnouncementBanners';
import { Calculator } from './Calculator';
import { NotificationBell } from './NotificationBell';
import { SearchPalette } from './SearchPalette';
import { ShortcutHelp } from './ShortcutHelp';
import { Toolbar } from './Toolbar';
import './widgets.css';

type Widget = 'help' | 'search' | 'calculator' | 'return';
type Shown = Readonly<Record<Widget, boolean>>;
type SetShown = (update: (s: Shown) => Shown) => void;

const NONE: Shown = { help: false, search: false, calculator: false, return: false };

function ShellDialogs({ shown, setShown }: { shown: Shown; setShown: SetShown }) {
  const { open } = useWorkspace();
  const closeHelp = useCallback(() => setShown((s) => ({ ...s, help: false })), [setShown]);
  const closeSearch = useCallback(() => setShown((s) => ({ ...s, search: false })), [setShown]);
  const closeCalculator = useCallback(() => setShown((s) => ({ ...s, calculator: false })), [setShown]);
  const closeReturn = useCallback(() => setShown((s) => ({ ...s, return: false })), [setShown]);
  return (
    <>
      <SearchPalette open={shown.search} onClose={closeSearch} />
      <SalesReturnWithoutBill open={shown.return} onClose={closeReturn} />
      <Calculator open={shown.calculator} onClose={closeCalculator} />
      <ShortcutHelp open={shown.help} onClose={closeHelp} onCustomize={() => open('keyboard')} />
    </>
  );
}

/** The shell slots of the widgets: help, palette, calculator, return, toolbar, bell, banners. */
export function useShellWidgets(): ShellSlots {
  const { can } = useAuth();
  const [shown, setShown] = useState<Shown>(NONE);
  const mayReturn = can('sales.return');
  // Help and the calculator toggle, each over whatever dialog is open; the palette and the
  // return only open.
  const onHelp = useCallback(() => setShown((s) => ({ ...s, help: !s.help })), []);
  const onCalculator = useCallback(() => setShown((s) => ({ ...s, calculator: !s.calculator })), []);
  const onSearch = useCallback(() => setShown((s) => ({ ...s, search: true })), []);
  const returnNoBill = useCallback(() => {
    if (!mayReturn) return false;
    setShown((s) => ({ ...s, return: true }));
    return true;
  }, [mayReturn]);
  return useMemo(
    () => ({
      onHelp,
      onSearch,
      onCalculator,
      returnNoBill,
      toolbar: <Toolbar onSearch={onSearch} />,
      bell: <NotificationBell />,
      banners: <AnnouncementBanners />,
      dialogs: <ShellDialogs shown={shown} setShown={setShown} />,
    }),
    [onHelp, onSearch, onCalculator, returnNoBill, shown],
  );
}
