// The office viewer page. It reads the one document its server offers, renders it, and talks to
// the host over the web channel object "VeltroOfficeEvent": "ready", "error" and command results
// go out; "go-to", "interaction" and "dispose" come in through window.veltroOfficeReceive.
import { renderAsync } from 'docx-preview';
import ExcelJS from 'exceljs';
import { init as initPresentation } from 'pptx-preview';

const LEGACY_TEXT = '此文件为旧版 Office 格式，暂不能在应用内预览，请使用其它应用打开或下载原文件。';
const FAILED_TEXT = '文档处理失败，请重试。';
// A sheet larger than this is cut: the table is for reading, not for a whole database.
const MAX_SHEET_ROWS = 5000;
const MAX_SHEET_COLUMNS = 200;

const channel = new URLSearchParams(location.hash.slice(1)).get('channel') || '';
const statusBox = document.getElementById('status');
const tabs = document.getElementById('tabs');
const container = document.getElementById('document');
const shield = document.getElementById('shield');

let host = null;
let ended = false;
let interaction = true;
let goTo = () => false;

function connectHost() {
  return new Promise((resolve) => {
    if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) {
      resolve(null);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (webChannel) => resolve(webChannel.objects.VeltroOfficeEvent || null));
  });
}

function post(event) {
  if (!host || ended) return;
  host.post('VeltroOfficeEvent', JSON.stringify([Object.assign({ channel }, event)]));
}

function setInteraction(enabled) {
  interaction = enabled;
  shield.hidden = enabled;
  if (!enabled && document.activeElement instanceof HTMLElement) document.activeElement.blur();
}

// Input stays with the page only while the host allows it.
for (const type of ['keydown', 'keyup', 'keypress', 'wheel', 'mousedown', 'click', 'touchstart']) {
  window.addEventListener(type, (event) => {
    if (!interaction) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, { capture: true, passive: false });
}

// Ctrl+wheel (and a touchpad pinch, which arrives as one) would zoom the whole page: documents scroll only.
window.addEventListener('wheel', (event) => {
  if (event.ctrlKey) event.preventDefault();
}, { passive: false });

window.veltroOfficeReceive = (command) => {
  if (!command || typeof command !== 'object' || command.channel !== channel || ended) return;
  if (command.type === 'dispose') {
    ended = true;
    return;
  }
  let value = false;
  try {
    if (command.type === 'go-to' && Number.isInteger(command.index) && command.index >= 0) {
      value = goTo(command.index) === true;
    } else if (command.type === 'interaction' && typeof command.enabled === 'boolean') {
      setInteraction(command.enabled);
      value = true;
    }
  } catch (error) {
    value = false;
  }
  if (Number.isInteger(command.id)) post({ type: 'result', id: command.id, value });
};

// A line in place of a document that opened but has nothing to show.
function statusNote(text) {
  const note = container.appendChild(document.createElement('div'));
  note.className = 'note';
  note.textContent = text;
}

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function scrollToChild(elements, index) {
  if (index >= elements.length) return false;
  elements[index].scrollIntoView({ block: 'start' });
  return true;
}

async function showWord(bytes) {
  await renderAsync(bytes, container, undefined, {
    className: 'docx', inWrapper: true, breakPages: true, ignoreLastRenderedPageBreak: false,
    useBase64URL: true, renderHeaders: true, renderFooters: true, experimental: false,
  });
  goTo = (index) => scrollToChild(container.querySelectorAll('section.docx'), index);
  // Pages keep their paper width; a view narrower than a page shows it scaled down, not cut at the side.
  const wrapper = container.querySelector('.docx-wrapper');
  const page = container.querySelector('section.docx');
  if (wrapper && page) {
    const fit = () => {
      wrapper.style.zoom = '';
      const needed = page.offsetWidth + 60;  // the wrapper pads the pages by 30 on each side
      wrapper.style.zoom = container.clientWidth < needed ? String(container.clientWidth / needed) : '';
    };
    fit();
    new ResizeObserver(fit).observe(container);
  }
}

function cellText(cell) {
  const value = cell.value;
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (typeof value === 'object') {
    if ('result' in value) return value.result === undefined || value.result === null ? '' : String(value.result);
    if (Array.isArray(value.richText)) return value.richText.map((part) => part.text).join('');
    if ('text' in value) return String(value.text);
    if ('error' in value) return String(value.error);
  }
  return cell.text !== undefined ? String(cell.text) : String(value);
}

function columnName(index) {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

function sheetTable(sheet) {
  const box = document.createElement('section');
  box.className = 'sheet';
  const table = document.createElement('table');
  const rows = Math.min(sheet.rowCount, MAX_SHEET_ROWS);
  const columns = Math.min(sheet.columnCount, MAX_SHEET_COLUMNS);
  const head = table.createTHead().insertRow();
  head.appendChild(document.createElement('th')).className = 'row';
  for (let c = 0; c < columns; c++) head.appendChild(document.createElement('th')).textContent = columnName(c);
  const body = table.createTBody();
  for (let r = 1; r <= rows; r++) {
    const row = body.insertRow();
    const number = row.appendChild(document.createElement('th'));
    number.className = 'row';
    number.textContent = String(r);
    const source = sheet.getRow(r);
    for (let c = 1; c <= columns; c++) row.insertCell().textContent = cellText(source.getCell(c));
  }
  box.appendChild(table);
  if (sheet.rowCount > rows || sheet.columnCount > columns) {
    const more = box.appendChild(document.createElement('div'));
    more.className = 'more';
    more.textContent = `表格较大，仅显示前 ${rows} 行、${columns} 列。`;
  }
  return box;
}

async function showWorkbook(bytes) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes);
  const sheets = workbook.worksheets.filter((sheet) => sheet.state !== 'hidden' && sheet.state !== 'veryHidden');
  const boxes = [];
  const buttons = [];
  const select = (index) => {
    if (index >= boxes.length) return false;
    boxes.forEach((box, i) => box.classList.toggle('current', i === index));
    buttons.forEach((button, i) => button.classList.toggle('current', i === index));
    container.scrollTo(0, 0);
    return true;
  };
  sheets.forEach((sheet, index) => {
    boxes.push(container.appendChild(sheetTable(sheet)));
    const button = tabs.appendChild(document.createElement('button'));
    button.type = 'button';
    button.textContent = sheet.name;
    button.addEventListener('click', () => select(index));
    buttons.push(button);
  });
  if (sheets.length === 0) throw new Error('empty workbook');
  tabs.hidden = sheets.length < 2;
  select(0);
  goTo = select;
}

async function showPresentation(bytes) {
  const box = container.appendChild(document.createElement('div'));
  box.className = 'slides';
  const width = Math.max(320, Math.min(960, container.clientWidth - 32));
  // No height: the list of slides grows with the page, which scrolls as a whole (one scroll bar).
  const previewer = initPresentation(box, { width, mode: 'list' });
  await previewer.preview(bytes);
  if (!previewer.slideCount) {
    // The renderer would leave an empty black frame: say what is there instead.
    box.textContent = '';
    statusNote('此演示文稿没有幻灯片。');
  }
  goTo = (index) => {
    if (index >= previewer.slideCount) return false;
    const slides = box.querySelectorAll('.pptx-preview-slide-wrapper');
    if (slides.length > index) slides[index].scrollIntoView({ block: 'start' });
    return true;
  };
}

async function open() {
  host = await connectHost();
  const response = await fetch('document', { cache: 'no-store', credentials: 'omit' });
  if (!response.ok) throw new Error(`document ${response.status}`);
  const name = decodeURIComponent(response.headers.get('X-Office-Name') || '');
  const extension = extensionOf(name);
  if (extension === 'doc' || extension === 'xls' || extension === 'ppt') {
    response.body?.cancel();
    return LEGACY_TEXT;
  }
  const bytes = await response.arrayBuffer();
  if (extension === 'docx') await showWord(bytes);
  else if (extension === 'xlsx') await showWorkbook(bytes);
  else if (extension === 'pptx') await showPresentation(bytes);
  else return '此文件类型暂不能在应用内预览，请使用其它应用打开或下载原文件。';
  return null;
}

open().then((failure) => {
  if (failure) {
    statusBox.textContent = failure;
    post({ type: 'error', message: failure });
    return;
  }
  statusBox.textContent = '';
  post({ type: 'ready' });
}).catch(() => {
  statusBox.textContent = FAILED_TEXT;
  container.textContent = '';
  post({ type: 'error', message: FAILED_TEXT });
});
