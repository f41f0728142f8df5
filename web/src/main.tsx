import './kit/styles/global.css';
import './app/app.css';
import { startPage } from './app/start-page';

const root = document.getElementById('root');
if (root) void startPage(root);
