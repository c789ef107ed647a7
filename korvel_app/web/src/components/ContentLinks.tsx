// Links of rendered content. A click asks the core what the link does (it decides again, the
// page's copy of the decision is only for drawing); a jump link with a client path opens it in
// place. Inert content and links that do nothing are link-styled text.
import type { ComponentChildren } from 'preact';
import { useContext } from 'preact/hooks';
import { perform } from '../client';
import { followLink } from '../links';
import type { JumpNode, LinkNode } from '../protocol';
import { ContentScope, clientPath, optionalText, text, webAddress } from './ContentScope';
import { ChevronIcon, MessageIcon, channelIcon } from './Icons';

// The props that make an element a link the page follows itself. Only web addresses become the
// element's href; anything else is reached by keyboard through a link role.
function linkProps(href: string, follow: (element: HTMLElement) => void) {
  const target = webAddress(href);
  return {
    href: target,
    role: target ? undefined : ('link' as const),
    tabIndex: target ? undefined : 0,
    onClick: (event: MouseEvent) => {
      event.preventDefault();
      follow(event.currentTarget as HTMLElement);
    },
    // A middle click would open the address in a window of the page's own.
    onAuxClick: (event: MouseEvent) => event.preventDefault(),
    onKeyDown: target ? undefined : (event: KeyboardEvent) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      follow(event.currentTarget as HTMLElement);
    },
  };
}

export function ContentLink({ node, children }: { node: LinkNode; children: ComponentChildren }) {
  const { inert, channelId } = useContext(ContentScope);
  const href = text(node.href);
  if (inert || node.do === 'none' || href === '') return <span class="link link-text">{children}</span>;
  return (
    <a class="link" title={href} {...linkProps(href, (element) => void followLink(href, channelId, element))}>
      {children}
    </a>
  );
}

export function JumpLink({ node }: { node: JumpNode }) {
  const { inert, channelId } = useContext(ContentScope);
  const label = text(node.label);
  const place = node.place && typeof node.place === 'object' ? node.place : undefined;
  const channel = node.channel && typeof node.channel === 'object' ? node.channel : undefined;
  const placeIcon = webAddress(place?.icon);
  const body = (
    <>
      {place && placeIcon && <img class="jump-place-icon" src={placeIcon} alt="" width={16} height={16} />}
      {place && <span class="jump-place">{text(place.name)}</span>}
      {(channel || node.msg) && place && <span class="jump-arrow" aria-hidden="true"><ChevronIcon open={false} /></span>}
      {channel && channel.kind !== 'category' && <span class="jump-channel-icon">{channelIcon(text(channel.kind), 14)}</span>}
      {channel && <span class="jump-channel">{text(channel.name)}</span>}
      {node.msg && <span class="jump-message-icon"><MessageIcon size={14} /></span>}
      {!place && !channel && !node.msg && label}
    </>
  );
  if (inert || node.inert) return <span class="jump-link jump-link-inert" title={label || undefined}>{body}</span>;
  const path = clientPath(node.path);
  const href = optionalText(node.href) ?? '';
  const follow = (element: HTMLElement) => {
    if (path) perform('navigate', { path });
    else if (href) void followLink(href, channelId, element);
  };
  return (
    <a class="jump-link" aria-label={label || undefined} title={label || undefined} {...linkProps(href, follow)}>
      {body}
    </a>
  );
}
