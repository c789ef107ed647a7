// An emoji: a Unicode emoji's characters, or a custom emoji's image (large when the message is
// only emoji). A broken image turns half transparent and says so. Resting the pointer on one for
// half a second shows it large with its name (and its community).
import { useContext, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { EmojiNode } from '../protocol';
import { ContentScope, optionalText, text, webAddress } from './ContentScope';

const TOOLTIP_DELAY_MS = 500;
const MARGIN = 8;

interface Anchor {
  left: number;
  top: number;
  width: number;
  height: number;
}

function Tooltip({ node, anchor }: { node: EmojiNode; anchor: Anchor }) {
  const element = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: anchor.left, top: anchor.top });
  // Centred above the emoji (below when there is no room), never outside the window.
  useLayoutEffect(() => {
    const box = element.current?.getBoundingClientRect();
    if (!box) return;
    const { width, height } = box;
    const left = Math.min(Math.max(anchor.left + anchor.width / 2 - width / 2, MARGIN), window.innerWidth - width - MARGIN);
    const above = anchor.top - height - MARGIN;
    setPosition({ left: Math.max(left, MARGIN), top: above >= MARGIN ? above : anchor.top + anchor.height + MARGIN });
  }, [anchor.left, anchor.top]);
  const image = webAddress(node.big) ?? webAddress(node.src);
  const guild = optionalText(node.guild);
  return (
    <div class="emoji-tooltip" role="tooltip" ref={element} style={{ left: `${position.left}px`, top: `${position.top}px` }}>
      {image
        ? <img class="emoji-tooltip-image" src={image} alt="" width={48} height={48} />
        : <span class="emoji-tooltip-characters" aria-hidden="true">{text(node.ch)}</span>}
      <div>
        <div class="emoji-tooltip-name">{text(node.v)}</div>
        {guild && <div class="emoji-tooltip-guild">{guild}</div>}
      </div>
    </div>
  );
}

function useHoverTooltip() {
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return {
    anchor,
    onMouseEnter: (event: MouseEvent) => {
      const target = event.currentTarget as HTMLElement;
      clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        const rect = target.getBoundingClientRect();
        setAnchor({ left: rect.left, top: rect.top, width: rect.width, height: rect.height });
      }, TOOLTIP_DELAY_MS);
    },
    onMouseLeave: () => {
      clearTimeout(timer.current);
      setAnchor(null);
    },
  };
}

export function Emoji({ node }: { node: EmojiNode }) {
  const { jumbo, texts } = useContext(ContentScope);
  const [failed, setFailed] = useState(false);
  const tooltip = useHoverTooltip();
  const name = text(node.v);
  const characters = optionalText(node.ch);
  const source = webAddress(node.src);
  const size = jumbo ? ' emoji-jumbo' : '';
  const hover = { onMouseEnter: tooltip.onMouseEnter, onMouseLeave: tooltip.onMouseLeave };
  if (characters) {
    return (
      <span class={`emoji-text${size}`} role="img" aria-label={name} {...hover}>
        {characters}
        {tooltip.anchor && <Tooltip node={node} anchor={tooltip.anchor} />}
      </span>
    );
  }
  if (source) {
    const alt = failed ? `${name} ${texts.emojiFailed}` : name;
    return (
      <span class="emoji-holder" {...hover}>
        <img class={`emoji${size}${failed ? ' emoji-failed' : ''}`} src={source} alt={alt} draggable={false}
          data-emoji-id={optionalText(node.id)} onError={() => setFailed(true)} />
        {tooltip.anchor && <Tooltip node={node} anchor={tooltip.anchor} />}
      </span>
    );
  }
  return <>{name}</>;
}
