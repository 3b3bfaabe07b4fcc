// Entry of both windows: the global styles, the bundled font and the root layout.
import './fonts.css';
import './app.css';
import { mount } from 'svelte';
import RootLayout from './RootLayout.svelte';

const target = document.getElementById('app') ?? document.body;
mount(RootLayout, { target });
