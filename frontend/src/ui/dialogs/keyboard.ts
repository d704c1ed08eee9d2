import type { KeyboardEvent as ReactKeyboardEvent } from "react";

type AnyKeyboardEvent = KeyboardEvent | ReactKeyboardEvent;

const composing = (event: AnyKeyboardEvent) =>
  ("nativeEvent" in event ? event.nativeEvent.isComposing : event.isComposing) || event.keyCode === 229;

/**
 * Enter and Escape for a form-like element. Enter is left alone while an input
 * method is composing and when it comes from a button, which acts on it itself.
 */
export function keyHandler(onEnter?: () => void, onEscape?: () => void): (event: AnyKeyboardEvent) => void {
  return (event) => {
    if (event.key === "Enter" && onEnter) {
      if (composing(event) || event.target instanceof HTMLButtonElement) return;
      event.preventDefault();
      event.stopPropagation();
      onEnter();
    } else if (event.key === "Escape" && onEscape) {
      event.preventDefault();
      event.stopPropagation();
      onEscape();
    }
  };
}
