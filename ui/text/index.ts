// Rich text: the editable text component, caret helpers, writing direction,
// list shortcuts and the sanitizer.
export { EditableText, editableText, renderedText, type EditableTextProps } from './editableText';
export { caretRangeAtPoint, focusWithCaret, getCaretOffset, setCaretOffset, type ScreenPoint } from './caret';
export { applyListDirections, detectTextDirection, hasArabicScript, type TextDirection } from './direction';
export { applyListShortcut, isListShortcutKey, listMarkerKind, type ListTag } from './listShortcuts';
export {
  acceptedLink,
  allowedRichTextTags,
  allowedStyleProperties,
  removedRichTextTags,
  sanitizeHtml,
  sanitizeStyle,
} from './sanitize';
