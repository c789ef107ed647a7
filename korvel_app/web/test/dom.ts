// A DOM for the component tests, made by happy-dom before any component module loads.
import { GlobalRegistrator } from '@happy-dom/global-registrator';

if (!(globalThis as { document?: unknown }).document) GlobalRegistrator.register({ url: 'nerix-app://localhost/channels/@me' });

export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
