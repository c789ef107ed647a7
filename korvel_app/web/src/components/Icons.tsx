// The page's outline icons, drawn in the current text colour.
import type { JSX } from 'preact';

function Icon({ children, label, size = 20 }: { children: JSX.Element | JSX.Element[]; label?: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8"
      stroke-linecap="round" stroke-linejoin="round" role={label ? 'img' : undefined}
      aria-label={label} aria-hidden={label ? undefined : 'true'}>
      {children}
    </svg>
  );
}

interface IconProps {
  label?: string;
  size?: number;
}

export const HashIcon = (props: IconProps) => (
  <Icon {...props}><path d="M5 9h14M4 15h14M10 3 8 21M16 3l-2 18" /></Icon>
);
export const SpeakerIcon = (props: IconProps) => (
  <Icon {...props}><path d="M11 5 6 9H3v6h3l5 4V5Z" /><path d="M15.5 8.5a5 5 0 0 1 0 7M18.5 5.5a9 9 0 0 1 0 13" /></Icon>
);
export const LinkIcon = (props: IconProps) => (
  <Icon {...props}><path d="M10 14a5 5 0 0 0 7 0l3-3a5 5 0 0 0-7-7l-1 1" /><path d="M14 10a5 5 0 0 0-7 0l-3 3a5 5 0 0 0 7 7l1-1" /></Icon>
);
export const HomeIcon = (props: { label?: string }) => (
  <Icon {...props} size={24}><path d="M4 11 12 4l8 7v9h-5v-6H9v6H4Z" /></Icon>
);
export const GearIcon = (props: { label?: string }) => (
  <Icon {...props}><circle cx="12" cy="12" r="3" /><path d="M12 2v3M12 19v3M4.9 4.9 7 7M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1" /></Icon>
);
export const ChevronIcon = ({ open }: { open: boolean }) => (
  <Icon size={12}><path d={open ? 'm6 9 6 6 6-6' : 'm9 6 6 6-6 6'} /></Icon>
);
export const ClockIcon = () => (
  <Icon size={14}><circle cx="12" cy="12" r="9" /><path d="M12 7v5l3 2" /></Icon>
);
export const PinIcon = () => (
  <Icon size={14}><path d="M9 4h6l-1 6 3 3H7l3-3-1-6ZM12 13v7" /></Icon>
);

export const MessageIcon = (props: IconProps) => (
  <Icon {...props}><path d="M4 5h16v11H9l-5 4V5Z" /></Icon>
);
export const ArrowLeftIcon = (props: IconProps) => (
  <Icon {...props}><path d="M19 12H5M11 6l-6 6 6 6" /></Icon>
);
export const ArrowRightIcon = (props: IconProps) => (
  <Icon {...props}><path d="M5 12h14M13 6l6 6-6 6" /></Icon>
);

// The icons of the five alert kinds; an unknown kind is a note.
export function alertIcon(kind: string) {
  switch (kind) {
    case 'tip':
      return <Icon size={16}><path d="M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3Z" /></Icon>;
    case 'important':
      return <Icon size={16}><path d="M4 5h16v11H9l-5 4V5Z" /><path d="M12 8v3M12 13.5v.5" /></Icon>;
    case 'warning':
      return <Icon size={16}><path d="M12 3 2 20h20L12 3Z" /><path d="M12 10v4M12 17v.5" /></Icon>;
    case 'caution':
      return <Icon size={16}><path d="M8 3h8l5 5v8l-5 5H8l-5-5V8l5-5Z" /><path d="M12 8v5M12 16v.5" /></Icon>;
    default:
      return <Icon size={16}><circle cx="12" cy="12" r="9" /><path d="M12 11v5M12 8v.5" /></Icon>;
  }
}

export function channelIcon(type: string, size?: number) {
  if (type === 'voice') return <SpeakerIcon size={size} />;
  if (type === 'link') return <LinkIcon size={size} />;
  return <HashIcon size={size} />;
}
