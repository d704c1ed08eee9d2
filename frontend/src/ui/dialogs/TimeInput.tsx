// Time fields that take a time however it is typed (8:00 PM, 8p, 20:00, 2000)
// and show it back in one form once the user is done.
import { useEffect, useState } from "react";
import { readTypedTime, timeDisplay, timeValue } from "./timeText";

interface TimeInputProps {
  /** HH:MM:SS (HH:MM without seconds), or "". */
  value: string;
  onChange: (value: string) => void;
  withSeconds?: boolean;
  "aria-label"?: string;
  id?: string;
}

export function TimeInput({ value, onChange, withSeconds = true, id, "aria-label": label }: TimeInputProps) {
  const [text, setText] = useState(() => timeDisplay(value, withSeconds));
  const [editing, setEditing] = useState(false);
  const [invalid, setInvalid] = useState(false);

  // A value set from outside shows at once unless the user is typing.
  useEffect(() => {
    if (!editing) setText(timeDisplay(value, withSeconds));
  }, [value, withSeconds, editing]);

  const settle = () => {
    setEditing(false);
    setInvalid(false);
    setText(timeDisplay(value, withSeconds));
  };

  return (
    <input
      id={id}
      type="text"
      aria-label={label}
      aria-invalid={invalid || undefined}
      className={invalid ? "time-input invalid" : "time-input"}
      placeholder={withSeconds ? "hh:mm:ss AM" : "hh:mm AM"}
      title="Type the time in 12-hour or 24-hour form: 8:00 PM, 8p, 20:00 or 2000"
      value={text}
      onFocus={(event) => {
        setEditing(true);
        event.target.select();
      }}
      onBlur={settle}
      onKeyDown={(event) => {
        if (event.key === "Enter") settle();
      }}
      onChange={(event) => {
        const typed = event.target.value;
        setEditing(true);
        setText(typed);
        if (typed.trim() === "") {
          setInvalid(false);
          onChange("");
          return;
        }
        const time = readTypedTime(typed);
        setInvalid(time === null);
        if (time) onChange(timeValue(time, withSeconds));
      }}
    />
  );
}
