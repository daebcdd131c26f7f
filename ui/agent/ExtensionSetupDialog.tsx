import { useEffect, useRef, useState } from 'react';
import { SvgIcon } from '../board/icons';
import { getExtensionFolderPath, openExtensionFolder } from '../shell/bridge';
import { copyText, DialogFrame, Tabs, type DialogProps } from './dialogFrame';
import { browserProfiles, fileManagerForUserAgent, type BrowserProfile } from './integrationProfiles';

const COPIED_MS = 1600;
const FOLDER = 'Nuvra-Browser-Extension';

/** The drag-and-drop (or file pick) step, drawn for the chosen browser. */
export function ExtensionStepsIllustration({ browser, light, files }: { browser: BrowserProfile; light: boolean; files: string }) {
  const firefox = browser.id === 'firefox';
  const c = light
    ? { panel: '#fafafa', field: '#f4f4f5', line: 'rgba(0,0,0,0.12)', text: '#18181b', muted: '#71717a' }
    : { panel: '#161620', field: '#0f0f15', line: 'rgba(255,255,255,0.12)', text: '#e4e4e7', muted: '#a1a1aa' };
  const label = firefox
    ? `Select manifest.json from ${FOLDER} in Firefox`
    : `Drag ${FOLDER} folder into ${browser.name} Extensions with Developer mode enabled`;
  return (
    <svg viewBox="0 0 600 154" className="mt-4 w-full" role="img" aria-label={label}>
      <rect x="8" y="8" width="218" height="138" rx="12" fill={c.panel} stroke={c.line} />
      {['#ef4444', '#f59e0b', '#22c55e'].map((fill, i) => (
        <circle key={fill} cx={24 + i * 12} cy="22" r="4" fill={fill} opacity="0.7" />
      ))}
      <text x="68" y="26" fontSize="11" fill={c.muted}>
        {files}
      </text>
      <rect x="28" y="50" width="178" height="76" rx="10" fill="rgba(178,137,239,0.14)" stroke="#b289ef" />
      <path d="M48 74h16l5 6h22v26H48z" fill="none" stroke="#b289ef" strokeWidth="2" />
      <text x="117" y="96" fontSize="10" fontFamily="monospace" fill={c.text} textAnchor="middle" dx="18">
        {firefox ? 'manifest.json' : FOLDER}
      </text>
      <path d="M232 90 C 270 40, 310 40, 344 80" fill="none" stroke="#b289ef" strokeWidth="2" strokeDasharray="5 4" />
      <path d="M336 70 L344 80 L332 82" fill="none" stroke="#b289ef" strokeWidth="2" />
      <text x="289" y="100" fontSize="11" fill={c.muted} textAnchor="middle">
        {firefox ? 'Select file' : 'Drag & drop'}
      </text>
      <rect x="352" y="8" width="240" height="138" rx="12" fill={c.panel} stroke={c.line} />
      <text x="366" y="28" fontSize="11" fontWeight="600" fill={c.text}>
        {browser.name}
      </text>
      {browser.needsDevMode && (
        <g>
          <text x="500" y="28" fontSize="9" fill={c.muted} textAnchor="end">
            Developer mode
          </text>
          <rect x="506" y="18" width="22" height="12" rx="6" fill="#b289ef" />
          <circle cx="522" cy="24" r="4" fill="#ffffff" />
        </g>
      )}
      <rect x="366" y="38" width="212" height="20" rx="6" fill={c.field} stroke={c.line} />
      <text x="374" y="52" fontSize="9" fontFamily="monospace" fill={c.muted}>
        {browser.extensionsUrl}
      </text>
      <rect x="366" y="68" width="212" height="66" rx="10" fill="none" stroke="#b289ef" strokeDasharray="5 4" />
      <text x="472" y="98" fontSize="11" fill={c.text} textAnchor="middle">
        {firefox ? 'Load Temporary Add-on…' : 'Drop folder here'}
      </text>
      <text x="472" y="116" fontSize="9" fill={c.muted} textAnchor="middle">
        Connects to Nuvra automatically
      </text>
    </svg>
  );
}

/** "Add Extension": loading the provisioned extension folder into a browser, step by step. */
export function ExtensionSetupDialog({ isOpen, theme, onClose, showToast }: DialogProps) {
  const [browserId, setBrowserId] = useState('chrome');
  const [folderPath, setFolderPath] = useState(FOLDER);
  const [copied, setCopied] = useState<'url' | 'path' | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    getExtensionFolderPath().then(setFolderPath, () => {});
  }, [isOpen]);

  if (!isOpen) return null;
  const browser = browserProfiles.find((b) => b.id === browserId) ?? browserProfiles[0];
  const files = fileManagerForUserAgent(typeof navigator !== 'undefined' ? navigator.userAgent : '');
  const light = theme === 'light';

  const copy = async (which: 'url' | 'path', text: string, notice: string) => {
    if (!(await copyText(text))) {
      showToast('Copy failed (clipboard unavailable)');
      return;
    }
    if (timer.current) clearTimeout(timer.current);
    setCopied(which);
    timer.current = setTimeout(() => setCopied(null), COPIED_MS);
    showToast(notice);
  };

  const openFolder = () =>
    openExtensionFolder().then(
      (path) => {
        setFolderPath(path);
        showToast(`Opened ${FOLDER} in ${files}`);
      },
      () => showToast(`Could not open ${files}`),
    );

  const button = 'flex shrink-0 items-center gap-1.5 rounded-lg border border-current/15 px-3 py-1.5 text-xs font-semibold';
  const step = 'font-mono text-sm font-bold text-[#b289ef]';
  return (
    <DialogFrame theme={theme} onClose={onClose} label="Add Extension to Browser" closeLabel="Close extension installer">
      <div className="flex items-center gap-2 text-lg font-bold">
        <SvgIcon name="puzzle" size={20} />
        Add Extension
      </div>
      <p className="mt-1 text-sm opacity-70">Save images from any site straight to your board.</p>
      <div className="mt-4">
        <Tabs label="Supported Browsers" items={browserProfiles} chosen={browser.id} onChoose={setBrowserId} />
      </div>
      <p
        className={`mt-3 border-l-2 pl-3 text-xs ${
          browser.needsDevMode ? (light ? 'border-amber-600 text-amber-700' : 'border-amber-400 text-amber-300') : 'border-[#b289ef]'
        }`}
      >
        {browser.devModeNotice}
      </p>
      <ExtensionStepsIllustration browser={browser} light={light} files={files} />
      <ol className="mt-4 flex flex-col gap-4">
        <li className="flex items-start gap-3">
          <span className={step}>1</span>
          <div className="min-w-0 flex-1">
            <div className="text-sm font-semibold">
              Open <span className="font-mono text-[#b289ef]">{browser.extensionsUrl}</span>
            </div>
            <div className="text-xs opacity-70">
              {browser.needsDevMode ? 'Turn on Developer mode at the top-right.' : 'Click "Load Temporary Add-on…".'}
            </div>
          </div>
          <button type="button" className={button} onClick={() => copy('url', browser.extensionsUrl, `Copied ${browser.extensionsUrl}`)}>
            <SvgIcon name={copied === 'url' ? 'check' : 'copy'} size={14} />
            {copied === 'url' ? 'Copied' : 'Copy URL'}
          </button>
        </li>
        <li className="flex items-start gap-3">
          <span className={step}>2</span>
          <div className="min-w-0 flex-1">
            <div className="text-sm font-semibold">Open the extension folder</div>
            <div data-testid="extension-folder-path" className="select-text truncate font-mono text-xs opacity-70" title={folderPath}>
              {folderPath}
            </div>
          </div>
          <button type="button" className={button} onClick={() => copy('path', folderPath, 'Copied extension path')}>
            <SvgIcon name={copied === 'path' ? 'check' : 'copy'} size={14} />
            {copied === 'path' ? 'Copied' : 'Copy'}
          </button>
          <button type="button" className={button} onClick={openFolder}>
            <SvgIcon name="folder" size={14} />
            Open in {files}
          </button>
        </li>
        <li className="flex items-start gap-3">
          <span className={step}>3</span>
          <div>
            <div className="text-sm font-semibold">{browser.needsDevMode ? `Drag & drop into ${browser.name}` : 'Select manifest.json'}</div>
            <div className="text-xs opacity-70">{browser.dropInstruction}</div>
          </div>
        </li>
      </ol>
    </DialogFrame>
  );
}
