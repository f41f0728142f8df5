import { HashRouter, Route, Routes } from 'react-router-dom';
import { AppProviders } from './AppProviders';

function Home() {
  return (
    <main>
      <h1>Quillmere</h1>
    </main>
  );
}

export function App() {
  return (
    <AppProviders>
      <HashRouter>
        <Routes>
          <Route path="*" element={<Home />} />
        </Routes>
      </HashRouter>
    </AppProviders>
  );
}
