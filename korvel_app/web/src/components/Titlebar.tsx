// The window's own title bar inside the desktop shell: back and forward, word mark, a drag region
// and the three window buttons. A double click toggles maximise.
import { useEffect, useState } from 'preact/hooks';
import { app, perform } from '../client';
import { platform, windowControls } from '../native';
import { ArrowLeftIcon, ArrowRightIcon } from './Icons';

const ICONS = {
  minimize: <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M0 5h10" stroke="currentColor" /></svg>,
  maximize: <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor" /></svg>,
  restore: <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><rect x="0.5" y="2.5" width="7" height="7" fill="none" stroke="currentColor" /><path d="M2.5 2.5v-2h7v7h-2" fill="none" stroke="currentColor" /></svg>,
  close: <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M0 0l10 10M10 0L0 10" stroke="currentColor" /></svg>,
};

export function Titlebar() {
  const controls = windowControls();
  const [maximized, setMaximized] = useState(false);
  useEffect(() => controls?.onMaximizeChange(setMaximized), []);
  if (!controls || platform() === 'macos') return null;
  const maximizeLabel = maximized ? 'Restore window' : 'Maximize window';
  return (
    <div class={`titlebar${maximized ? ' titlebar-maximized' : ''}`} data-app-region="drag"
      onDblClick={() => controls.toggleMaximize()}>
      <div class="titlebar-history" data-app-region="no-drag">
        <button type="button" class="titlebar-button titlebar-history-button" aria-label="Back" title="Back (Alt+Left)"
          disabled={!app.value?.canGoBack} onClick={(e) => { e.stopPropagation(); perform('back'); }}
          onDblClick={(e) => e.stopPropagation()}><ArrowLeftIcon size={16} /></button>
        <button type="button" class="titlebar-button titlebar-history-button" aria-label="Forward" title="Forward (Alt+Right)"
          disabled={!app.value?.canGoForward} onClick={(e) => { e.stopPropagation(); perform('forward'); }}
          onDblClick={(e) => e.stopPropagation()}><ArrowRightIcon size={16} /></button>
      </div>
      <div class="titlebar-wordmark">Nerix</div>
      <div class="titlebar-spacer" />
      <div class="titlebar-buttons" data-app-region="no-drag">
        <button type="button" class="titlebar-button titlebar-minimize" aria-label="Minimize window"
          title="Minimize window" onClick={(e) => { e.stopPropagation(); controls.minimize(); }}
          onDblClick={(e) => e.stopPropagation()}>{ICONS.minimize}</button>
        <button type="button" class="titlebar-button titlebar-maximize" aria-label={maximizeLabel}
          title={maximizeLabel} onClick={(e) => { e.stopPropagation(); controls.toggleMaximize(); }}
          onDblClick={(e) => e.stopPropagation()}>{maximized ? ICONS.restore : ICONS.maximize}</button>
        <button type="button" class="titlebar-button titlebar-close" aria-label="Close window"
          title="Close window" onClick={(e) => { e.stopPropagation(); controls.close(); }}
          onDblClick={(e) => e.stopPropagation()}>{ICONS.close}</button>
      </div>
    </div>
  );
}
