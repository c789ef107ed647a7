// A round or rounded-square picture with the initials on a colour when there is no image (or it
// fails to load).
import { useState } from 'preact/hooks';

export function Avatar(props: { name: string; initials: string; color: number; src?: string; size: number; square?: boolean }) {
  const [failed, setFailed] = useState(false);
  const style = { width: `${props.size}px`, height: `${props.size}px` };
  const shape = props.square ? ' avatar-square' : '';
  if (props.src && !failed) {
    return <img class={`avatar${shape}`} style={style} src={props.src} alt="" onError={() => setFailed(true)} />;
  }
  return (
    <span class={`avatar avatar-initials avatar-color-${props.color}${shape}`} style={style} aria-hidden="true">
      {props.initials}
    </span>
  );
}
