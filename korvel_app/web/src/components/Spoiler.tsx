// A spoiler: covered until clicked (or Enter or Space); revealing it reveals every spoiler of the
// same group in the message. Open spoilers (the user's setting) are shown at once; inert
// content keeps them covered.
import type { ComponentChildren } from 'preact';
import { useContext, useState } from 'preact/hooks';
import type { SpoilerNode } from '../protocol';
import { ContentScope } from './ContentScope';

export function Spoiler({ node, children }: { node: SpoilerNode; children: ComponentChildren }) {
  const scope = useContext(ContentScope);
  const [revealedHere, setRevealedHere] = useState(false);
  const group = typeof node.g === 'string' && node.g !== '' ? node.g : undefined;
  const shown = node.open === true || revealedHere || (group !== undefined && scope.revealed.has(group));
  const Tag = node.block ? 'div' : 'span';
  const kind = node.block ? ' spoiler-block' : '';
  if (shown) {
    return <Tag class={`spoiler spoiler-shown${kind}`}><span class="spoiler-content">{children}</span></Tag>;
  }
  const reveal = () => {
    setRevealedHere(true);
    if (group !== undefined) scope.reveal(group);
  };
  if (scope.inert) {
    return <Tag class={`spoiler spoiler-hidden${kind}`}><span class="spoiler-content" aria-hidden="true">{children}</span></Tag>;
  }
  return (
    <Tag class={`spoiler spoiler-hidden${kind}`} role="button" tabIndex={0} aria-label={scope.texts.spoiler}
      title={scope.texts.spoiler} aria-expanded="false"
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        reveal();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          reveal();
        }
      }}>
      <span class="spoiler-content" aria-hidden="true">{children}</span>
    </Tag>
  );
}
