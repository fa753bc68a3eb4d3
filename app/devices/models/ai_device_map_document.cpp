/*
 * Builds a complete HTML page that shows devices, heat cells and fences on a Tianditu map, and
 * turns the JSON messages the page sends back into typed events. buildTiandituMapHtml first needs
 * an accepted script address from tiandituScriptUrl, then places the output of mapDocumentData in
 * the page as MAP_DATA, ahead of the scripts that read it. In the page, user actions and the load
 * result go through veltroMapSend as JSON text, the form that readMapEvent parses and
 * range-checks. The event names and field names are therefore a contract between the script text
 * and readMapEvent, and both ends must change together. extractMapPayloadList stands apart and
 * finds a list inside nested JSON replies.
 */
#include "devices/models/ai_device_map_document.h"

#include "foundation/config/build_config.h"
#include "foundation/json/json.h"
#include "monitoring/utils/map_coordinates.h"

#include <QUrl>
#include <QUrlQuery>
#include <charconv>
#include <cmath>
#include <string>

namespace veltro::devices {

// Tries the keys in their given order at one level before going down into "result", so an outer
// match wins over a deeper one. With keys "list" and "items", {"result":{"items":[1]}} fails at
// the top, goes down one level and gives [1]. An empty array also counts as a match and ends the
// search.
Json extractMapPayloadList(const Json &map, const QStringList &keys) {
  // Points into the caller's JSON, so walking down copies nothing; the copy is made when the
  // matching array is returned.
  const Json *level = &map;
  // "result" nests at most as deep as the parser allows; the loop follows it down.
  while (level && level->is_object()) {
    for (const QString &key : keys) {
      const auto it = level->find(key.toStdString());
      // A key that holds something other than an array is passed over, and the next key is tried.
      if (it != level->end() && it->is_array()) return *it;
    }
    const auto result = level->find("result");
    // A missing "result", or one that is not an object, sets the pointer to null. That ends the
    // loop and gives the caller an empty array rather than an error.
    level = result != level->end() && result->is_object() ? &*result : nullptr;
  }
  return Json::array();
}

using monitoring::AiDeviceMapConfig;
using monitoring::AiDeviceMapCoordinate;
using monitoring::AiDeviceMapPoint;
using monitoring::geographicMapCoordinate;

namespace {

// Compared with QString::size(), which counts UTF-16 units, so the limit is 1,048,576 units
// whatever the length of the text in UTF-8.
constexpr qsizetype kMaxEventBytes = 1024 * 1024;

// A small JSON writer straight into UTF-8: the map data is the largest part of the page and is
// rebuilt on every filter or layer change. Every "<" is written as \u003c so that no value can
// end the script element holding it.
class DataWriter {
 public:
  // The reserve is a size estimate that saves reallocations; a low guess costs time, not
  // correctness. The writer keeps no nesting state, so callers must place commas, brackets and
  // braces themselves.
  explicit DataWriter(qsizetype reserve) { m_out.reserve(size_t(reserve)); }

  // Appends without escaping, so it suits JSON syntax and fixed literals. Values from outside go
  // through string() or number().
  void raw(std::string_view text) { m_out.append(text); }
  // Writes the name unescaped together with the colon, so the name must be a plain literal and a
  // value must follow.
  void key(std::string_view name) {
    m_out.push_back('"');
    m_out.append(name);
    m_out.append("\":");
  }
  void number(double value) {
    // JSON has no form for NaN or infinity, so both become null and the document still parses.
    if (!std::isfinite(value)) {
      m_out.append("null");
      return;
    }
    // to_chars writes the shortest text that reads back as the same double, 24 characters at most,
    // so 32 bytes are enough. It ignores the locale, so 116.4 keeps its point and cannot gain a
    // decimal comma.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars adds no terminating zero, so the end of the text is taken from the returned
    // pointer.
    m_out.append(buffer, result.ptr);
  }
  void string(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    m_out.push_back('"');
    for (const char c : utf8) {
      // The unsigned copy matters where char is signed: a UTF-8 byte such as 0xE5 would be
      // negative there and would wrongly pass the control character test below. As unsigned, bytes
      // from 0x80 up are copied through unchanged.
      const auto u = static_cast<unsigned char>(c);
      switch (c) {
        case '"': m_out.append("\\\""); break;
        case '\\': m_out.append("\\\\"); break;
        case '<': m_out.append("\\u003c"); break;
        case '\n': m_out.append("\\n"); break;
        case '\r': m_out.append("\\r"); break;
        case '\t': m_out.append("\\t"); break;
        default:
          if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            m_out.append("\\u00");
            m_out.push_back(kHex[u >> 4]);
            m_out.push_back(kHex[u & 0xf]);
          } else {
            m_out.push_back(c);
          }
      }
    }
    m_out.push_back('"');
  }
  // Copies the buffer out, so the writer keeps its text and a second call would return the same
  // bytes.
  [[nodiscard]] QByteArray take() { return QByteArray(m_out.data(), qsizetype(m_out.size())); }

 private:
  std::string m_out;
};

// The script relies on several of these rules. Clearing the text of #status or #results hides the
// panel through :empty. The #coordForm[hidden] rule is needed because display:flex would otherwise
// override the hidden attribute. The heat canvas ignores pointer events, so clicks reach the map
// beneath it, and its z-index of 450 keeps it under the panels at 500.
const char kStyle[] = R"CSS(
html,body{margin:0;padding:0;height:100%;overflow:hidden;font:14px system-ui,-apple-system,"Microsoft YaHei",sans-serif}
#map{position:absolute;inset:0}
.panel{position:absolute;z-index:500;background:#fff;border-radius:10px;box-shadow:0 2px 8px rgba(0,0,0,.18);box-sizing:border-box}
#search{top:10px;left:10px;right:10px;max-width:420px;padding:8px}
#search form{display:flex;gap:6px}
#search input{flex:1;min-width:0}
#results{max-height:200px;overflow-y:auto;display:flex;flex-direction:column;gap:4px;margin-top:6px}
#results:empty{display:none}
#tools{bottom:10px;left:10px;right:10px;max-width:470px;margin:0 auto;padding:6px;display:flex;gap:6px;overflow-x:auto}
#coordForm{bottom:70px;left:10px;right:10px;max-width:470px;margin:0 auto;padding:8px;display:flex;flex-wrap:wrap;gap:6px;align-items:center}
#coordForm[hidden]{display:none}
#coordForm input{width:120px}
#status{bottom:70px;left:50%;transform:translateX(-50%);padding:6px 12px;max-width:90%}
#status:empty{display:none}
button,input,select{min-height:40px;font:inherit;box-sizing:border-box}
button{border:1px solid #c4c7c5;border-radius:8px;background:#fff;padding:0 12px;white-space:nowrap;cursor:pointer}
button[aria-pressed="true"]{background:#cce8e4;border-color:#006a60}
#results button{text-align:left;white-space:normal}
.info{max-width:260px}
.info .row{padding:6px 0;border-top:1px solid #e0e0e0}
.info .row:first-child{border-top:none}
#heat{position:absolute;inset:0;z-index:450;pointer-events:none}
)CSS";

// Defines the terminal state and the event sender before the map script loads, so that its load
// error can be reported.
const char kHeadScript[] = R"JS(
let veltroMapTerminal = null;
function veltroMapSend(event) {
  const message = Object.assign({bridgeId: MAP_DATA.bridgeId}, event);
  const text = JSON.stringify(message);
  const channel = MAP_DATA.bridgeId === null ? window.AiDeviceMapChannel : window.GeneralMapChannel;
  try { if (channel && typeof channel.postMessage === 'function') channel.postMessage(text); } catch (e) {}
  try { if (window.veltro && typeof window.veltro.post === 'function') window.veltro.post('map-event', message); } catch (e) {}
  if (MAP_DATA.bridgeId !== null) {
    try {
      window.parent.postMessage(MAP_DATA.bridgePrefix + JSON.stringify({source: MAP_DATA.bridgeSource, bridgeId: MAP_DATA.bridgeId, payload: message}), '*');
    } catch (e) {}
  }
}
function veltroMapEnd(type) {
  if (veltroMapTerminal !== null) return;
  veltroMapTerminal = type;
  veltroMapSend({type: type});
  // The desktop host's own load state follows the same terminal event.
  try { if (window.veltro && typeof window.veltro.post === 'function') window.veltro.post(type, null); } catch (e) {}
}
)JS";

// The element ids are looked up by the logic script, so renaming one means changing both. The
// option texts double as the select's values and go to displayPosition, which drops hyphens and
// upper-cases them, so "GCJ-02" is matched as GCJ02. The browser enforces the number ranges before
// the submit event fires.
const char kBody[] = R"HTML(<div id="map"></div>
<section id="search" class="panel" aria-label="搜索位置"><form id="searchForm"><input id="keyword" type="search" aria-label="地点名称" placeholder="搜索地点"><button type="submit">搜索</button></form><div id="results"></div></section>
<form id="coordForm" class="panel" hidden><label>经度 <input id="lngInput" type="number" min="-180" max="180" step="any" required></label><label>纬度 <input id="latInput" type="number" min="-90" max="90" step="any" required></label><label>坐标系 <select id="systemInput"><option>CGCS2000</option><option>WGS84</option><option>GCJ-02</option></select></label><button type="submit">选定</button><button type="button" id="coordCancel">取消</button></form>
<div id="status" class="panel" role="status"></div>
<nav id="tools" class="panel" aria-label="地图工具"><button type="button" id="locateButton">定位</button><button type="button" id="markButton" aria-pressed="false">标点</button><button type="button" id="coordButton">经纬度</button><button type="button" id="measureButton" aria-pressed="false">测距</button><button type="button" id="clearButton">清除</button><button type="button" id="imageButton" aria-pressed="false">影像</button></nav>
)HTML";

// Setup runs on window load and sends "ready" last, once its handlers are attached; a missing T or
// an exception sends "error". Points with identical coordinates share one label showing their
// count. displayPosition undoes the GCJ-02 shift by eight rounds of correction, since the formula
// gives the shift from the unshifted position. select() draws the converted position but reports
// the values and system it was given. searchSerial discards answers to superseded searches.
// veltroMapDevice sits on window because inline onclick code cannot see function scope. The text
// must not contain a closing script tag.
const char kLogicScript[] = R"JS(
(function () {
  const STATUS_COLORS = {'正常': '#1e8e3e', '警告': '#f9ab00', '故障': '#d93025', '停用': '#6b7280'};
  const $ = function (id) { return document.getElementById(id); };
  function escapeText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function setStatus(text) { $('status').textContent = text; }
  function gcjOffset(lat, lng) {
    const x = lng - 105, y = lat - 35, PI = Math.PI;
    let a = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * Math.sqrt(Math.abs(x));
    let b = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * Math.sqrt(Math.abs(x));
    const c = (20 * Math.sin(6 * x * PI) + 20 * Math.sin(2 * x * PI)) * 2 / 3;
    a += c + (20 * Math.sin(y * PI) + 40 * Math.sin(y / 3 * PI)) * 2 / 3 + (160 * Math.sin(y / 12 * PI) + 320 * Math.sin(y * PI / 30)) * 2 / 3;
    b += c + (20 * Math.sin(x * PI) + 40 * Math.sin(x / 3 * PI)) * 2 / 3 + (150 * Math.sin(x / 12 * PI) + 300 * Math.sin(x / 30 * PI)) * 2 / 3;
    const r = lat / 180 * PI, m = 1 - 0.00669342162296594323 * Math.sin(r) * Math.sin(r), s = Math.sqrt(m);
    return [a * 180 / ((6335552.717000426 / (m * s)) * PI), b * 180 / (6378245 / s * Math.cos(r) * PI)];
  }
  function displayPosition(lng, lat, system) {
    if (!Number.isFinite(lng) || !Number.isFinite(lat) || Math.abs(lng) > 180 || Math.abs(lat) > 90) return null;
    const key = String(system || '').toUpperCase().replace(/-/g, '');
    if (key === 'WGS84' || key === 'CGCS2000') return [lng, lat];
    if (key !== 'GCJ02') return null;
    if (lng < 72.004 || lng > 137.8347 || lat < 0.8293 || lat > 55.8271) return [lng, lat];
    let p = lat, l = lng;
    for (let i = 0; i < 8; ++i) {
      const d = gcjOffset(p, l);
      l = l + (lng - (l + d[1]));
      p = p + (lat - (p + d[0]));
    }
    return [l, p];
  }

  function setup() {
    if (typeof T === 'undefined' || typeof T.Map !== 'function') {
      setStatus('地图加载失败');
      veltroMapEnd('error');
      return;
    }
    const map = new T.Map('map');
    const points = MAP_DATA.points;
    const view = MAP_DATA.view;
    if (view) {
      map.centerAndZoom(new T.LngLat(view.lng, view.lat), view.zoom);
    } else {
      if (points.length) map.centerAndZoom(new T.LngLat(points[0].lng, points[0].lat), 16);
      else map.centerAndZoom(new T.LngLat(MAP_DEFAULT_CENTER[0], MAP_DEFAULT_CENTER[1]), 11);
      if (points.length > 1) map.setViewport(points.map(function (p) { return new T.LngLat(p.lng, p.lat); }));
    }
    map.addControl(new T.Control.Scale());
    // Where the user takes the map, so that a page made anew opens there.
    if (typeof map.getCenter === 'function' && typeof map.getZoom === 'function') {
      const report = function () {
        const c = map.getCenter();
        if (c) veltroMapSend({type: 'view', lng: Number(c.lng), lat: Number(c.lat), zoom: Number(map.getZoom())});
      };
      ['moveend', 'zoomend'].forEach(function (name) { map.addEventListener(name, report); });
    }

    const groups = new Map();
    points.forEach(function (p, index) {
      const key = String(p.lng) + '|' + String(p.lat);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(index);
    });
    groups.forEach(function (members) {
      const first = points[members[0]];
      const at = new T.LngLat(first.lng, first.lat);
      const single = members.length === 1;
      const label = new T.Label({text: single ? '●' : String(members.length), position: at, offset: new T.Point(-8, -8)});
      label.setFontColor(single ? (STATUS_COLORS[first.status] || '#455a64') : '#ffffff');
      label.setBackgroundColor(single ? '#ffffff' : '#006a60');
      map.addOverLay(label);
      label.addEventListener('click', function () {
        const rows = members.map(function (index) {
          const p = points[index];
          let row = '<div class="row"><b>' + escapeText(p.name) + '</b><div>' + escapeText(p.sourceLabel) + ' · ' +
            escapeText(p.status) + '</div><div>' + escapeText(p.location) + '</div>';
          if (MAP_DATA.bridgeId !== null) row += '<button type="button" onclick="veltroMapDevice(' + index + ')">查看详情</button>';
          return row + '</div>';
        });
        map.openInfoWindow(new T.InfoWindow('<div class="info">' + rows.join('') + '</div>', {maxWidth: 260}), at);
      });
    });

    MAP_DATA.fences.forEach(function (fence) {
      const polygon = new T.Polygon(fence.points.map(function (p) { return new T.LngLat(p[0], p[1]); }),
        {color: '#1a73e8', weight: 2, opacity: 0.9, fillColor: '#4285f4', fillOpacity: 0.12});
      map.addOverLay(polygon);
      polygon.addEventListener('click', function (e) {
        map.openInfoWindow(new T.InfoWindow('<div class="info">' + escapeText(fence.name) + '</div>', {maxWidth: 260}), e.lnglat);
      });
    });

    if (MAP_DATA.heatmap.length) {
      const container = $('map');
      const canvas = document.createElement('canvas');
      canvas.id = 'heat';
      container.appendChild(canvas);
      const draw = function () {
        const ratio = window.devicePixelRatio || 1;
        canvas.width = Math.round(container.clientWidth * ratio);
        canvas.height = Math.round(container.clientHeight * ratio);
        const g = canvas.getContext('2d');
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.clearRect(0, 0, container.clientWidth, container.clientHeight);
        MAP_DATA.heatmap.forEach(function (cell) {
          const centre = map.lngLatToContainerPoint(new T.LngLat(cell.lng, cell.lat));
          const east = cell.radius / (111320 * Math.max(0.1, Math.cos(cell.lat * Math.PI / 180)));
          const edge = map.lngLatToContainerPoint(new T.LngLat(cell.lng + east, cell.lat));
          const radius = Math.max(2, Math.abs(edge.x - centre.x));
          const value = Math.min(1, Math.max(0, cell.value));
          const rgb = value > 0.8 ? '234,67,53' : value > 0.5 ? '251,188,4' : value > 0.25 ? '52,168,83' : '43,108,176';
          const gradient = g.createRadialGradient(centre.x, centre.y, 0, centre.x, centre.y, radius);
          gradient.addColorStop(0, 'rgba(' + rgb + ',0.5)');
          gradient.addColorStop(1, 'rgba(' + rgb + ',0)');
          g.fillStyle = gradient;
          g.beginPath();
          g.arc(centre.x, centre.y, radius, 0, 2 * Math.PI);
          g.fill();
        });
      };
      ['move', 'moveend', 'zoomend', 'resize'].forEach(function (name) { map.addEventListener(name, draw); });
      draw();
    }

    let markMode = false;
    let marker = null;
    let measure = null;
    let measuring = false;
    let satellite = false;
    let searchSerial = 0;
    const press = function (id, on) { $(id).setAttribute('aria-pressed', on ? 'true' : 'false'); };
    function select(lng, lat, system, move) {
      const shown = displayPosition(lng, lat, system);
      if (!shown) {
        setStatus('请输入有效经纬度和坐标系');
        return;
      }
      if (marker) map.removeOverLay(marker);
      const at = new T.LngLat(shown[0], shown[1]);
      marker = new T.Marker(at, {draggable: true});
      map.addOverLay(marker);
      marker.addEventListener('dragend', function (e) { select(e.lnglat.getLng(), e.lnglat.getLat(), 'CGCS2000', false); });
      if (move) map.centerAndZoom(at, 16);
      setStatus(lng.toFixed(6) + ', ' + lat.toFixed(6) + ' · ' + system);
      veltroMapSend({type: 'coordinate', lng: lng, lat: lat, coord_system: system});
    }
    function closeMeasure() {
      if (measure && measuring) { try { measure.close(); } catch (e) {} }
      measuring = false;
      press('measureButton', false);
    }
    map.addEventListener('click', function (e) {
      if (markMode) select(e.lnglat.getLng(), e.lnglat.getLat(), 'CGCS2000', false);
    });
    $('locateButton').addEventListener('click', function () {
      if (!navigator.geolocation) {
        setStatus('当前设备不支持定位，请在地图选点');
        veltroMapSend({type: 'locationError'});
        return;
      }
      setStatus('定位中…');
      navigator.geolocation.getCurrentPosition(function (position) {
        select(position.coords.longitude, position.coords.latitude, 'WGS84', true);
      }, function () {
        setStatus('定位失败，请在地图选点或输入经纬度');
        veltroMapSend({type: 'locationError'});
      }, {enableHighAccuracy: true, timeout: 12000, maximumAge: 0});
    });
    $('markButton').addEventListener('click', function () {
      closeMeasure();
      markMode = !markMode;
      press('markButton', markMode);
    });
    $('coordButton').addEventListener('click', function () {
      $('coordForm').hidden = false;
      $('lngInput').focus();
    });
    $('coordCancel').addEventListener('click', function () { $('coordForm').hidden = true; });
    $('coordForm').addEventListener('submit', function (e) {
      e.preventDefault();
      select(parseFloat($('lngInput').value), parseFloat($('latInput').value), $('systemInput').value, true);
      $('coordForm').hidden = true;
    });
    $('measureButton').addEventListener('click', function () {
      markMode = false;
      press('markButton', false);
      try {
        if (!measure) {
          measure = new T.PolylineTool(map, {showLabel: true});
          measure.addEventListener('draw', function () { measuring = false; press('measureButton', false); });
        }
        if (measuring) measure.close(); else measure.open();
        measuring = !measuring;
        press('measureButton', measuring);
      } catch (e) {
        measuring = false;
        press('measureButton', false);
        setStatus('测距暂时不可用，请稍后重试');
      }
    });
    $('clearButton').addEventListener('click', function () {
      if (measure) { try { measure.close(); measure.clear(); } catch (e) {} }
      measuring = false;
      press('measureButton', false);
      if (marker) { map.removeOverLay(marker); marker = null; }
      setStatus('');
    });
    $('imageButton').addEventListener('click', function () {
      satellite = !satellite;
      map.setMapType(satellite ? window.TMAP_HYBRID_MAP : window.TMAP_NORMAL_MAP);
      press('imageButton', satellite);
    });
    $('searchForm').addEventListener('submit', function (e) {
      e.preventDefault();
      const keyword = $('keyword').value.trim();
      if (!keyword) return;
      const serial = ++searchSerial;
      const list = $('results');
      list.textContent = '';
      setStatus('搜索中…');
      const search = new T.LocalSearch(map, {pageCapacity: 8, onSearchComplete: function (result) {
        if (serial !== searchSerial) return;
        const places = (result && typeof result.getPois === 'function' && result.getPois()) || [];
        setStatus(places.length ? '' : '未找到地点，请调整关键词');
        places.forEach(function (place) {
          const parts = String(place.lonlat || '').split(/[\s,]+/).filter(function (s) { return s; });
          const lng = parseFloat(parts[0]), lat = parseFloat(parts[1]);
          if (!Number.isFinite(lng) || !Number.isFinite(lat) || Math.abs(lng) > 180 || Math.abs(lat) > 90) return;
          const button = document.createElement('button');
          button.type = 'button';
          button.textContent = String(place.name || '') + (place.address ? ' · ' + String(place.address) : '');
          button.addEventListener('click', function () {
            select(lng, lat, 'CGCS2000', true);
            list.textContent = '';
          });
          list.appendChild(button);
        });
      }});
      search.search(keyword, 1);
    });
    window.veltroMapDevice = function (index) {
      if (!Number.isInteger(index) || index < 0 || index >= points.length) return;
      veltroMapSend({type: 'device', id: points[index].id});
    };
    veltroMapEnd('ready');
  }

  window.addEventListener('load', function () {
    try { setup(); } catch (e) { veltroMapEnd('error'); }
  });
})();
)JS";

// Stands in for the map page when no map can be built. The message is escaped because it can come
// from the configuration, and the page has no script, so it sends neither "ready" nor "error".
QString messageDocument(const QString &message) {
  return QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"></head>"
                        "<body style=\"margin:0;padding:24px;font:14px system-ui,sans-serif\">") +
         escapeMapHtml(message) + QStringLiteral("</body></html>");
}

}  // namespace

// Returns a script address built from checked parts, or nullopt if the provider, address or key
// does not fit. A caller gets no reason for a refusal.
std::optional<QString> tiandituScriptUrl(const AiDeviceMapConfig &config) {
  if (config.provider.toLower() != u"tianditu") return std::nullopt;
  // A missing or blank configured address falls back to the build setting. That setting also
  // supplies the host that a configured address must match.
  QString address = config.jsApiUrl ? config.jsApiUrl->trimmed() : QString();
  const QString setting = BuildConfig::mapScriptEndpoint();
  if (address.isEmpty()) address = setting;
  // Strict parsing refuses a malformed address instead of silently repairing it.
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QUrl endpoint(setting);
  // An empty endpoint host is refused first, since it would otherwise equal the empty host of a
  // relative address. Scheme and host are compared without regard to case, but the path must match
  // exactly: "/api" passes and "/api/" does not.
  if (endpoint.host().isEmpty() || url.scheme().toLower() != u"https" || url.host().toLower() != endpoint.host().toLower() || url.path() != u"/api") {
    return std::nullopt;
  }
  // A webJsKey that is set wins even when it is blank, in which case the function gives up rather
  // than reading "tk" from the address. The key is fully decoded here because it is encoded again
  // below: "a%2Bb" becomes "a+b" and then "a%2Bb", not "a%252Bb".
  QString key = config.webJsKey ? *config.webJsKey : QUrlQuery(url).queryItemValue(QStringLiteral("tk"), QUrl::FullyDecoded);
  key = key.trimmed();
  if (key.isEmpty()) return std::nullopt;
  QUrl result = url;
  // Replaces the whole query, so other parameters of the configured address are dropped.
  // Percent-encoding turns "&" and "=" in the key into escapes, so the key cannot add parameters.
  // The encoded form is pure ASCII, which makes the Latin-1 conversion lossless.
  result.setQuery(QStringLiteral("v=4.0&tk=") + QString::fromLatin1(QUrl::toPercentEncoding(key)), QUrl::StrictMode);
  return result.toString(QUrl::FullyEncoded);
}

// Fits element text and double-quoted attributes, the two places it is used here; single quotes
// are left as they are.
QString escapeMapHtml(const QString &text) {
  QString out = text;
  // The ampersand must go first. Done last, it would also change the entities added by the other
  // steps, and "<" would end up as "&amp;lt;".
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'>', QStringLiteral("&gt;"));
  return out;
}

// Writes the object the page reads as MAP_DATA. Entries that cannot be placed are left out without
// notice, so positions in the written arrays can differ from those in the input. With A, B and C
// where B has no latitude, C has index 1 in the page; device events therefore carry the id, not
// the index.
QByteArray mapDocumentData(const QList<AiDeviceMapPoint> &points, const MapDocumentExtras &extras) {
  // Rough bytes per entry to limit regrowth; fences and long texts simply let the buffer grow.
  DataWriter w(points.size() * 260 + extras.heatmapPoints.size() * 80 + 256);
  w.raw("{\"points\":[");
  bool first = true;
  for (const AiDeviceMapPoint &point : points) {
    if (!point.item.lat || !point.item.lng) continue;
    const auto at = geographicMapCoordinate(point.item.coordSystem, *point.item.lat, *point.item.lng);
    // A position that cannot be converted drops the whole device, since the page needs numbers for
    // each point it draws.
    if (!at) continue;
    // The comma depends on what has been written, not on the loop index, because a skipped first
    // entry would otherwise leave a leading comma.
    if (!first) w.raw(",");
    first = false;
    const bool hj212 = point.isHj212();
    w.raw("{");
    w.key("id"); w.string(point.id()); w.raw(",");
    w.key("name"); w.string(point.item.name); w.raw(",");
    w.key("location"); w.string(point.item.location); w.raw(",");
    w.key("status"); w.string(point.item.status); w.raw(",");
    w.key("lng"); w.number(at->lng); w.raw(",");
    w.key("lat"); w.number(at->lat); w.raw(",");
    // These literals carry their own quotes and trailing comma because they bypass string().
    w.key("sourceKind"); w.raw(hj212 ? "\"hj212\"," : "\"veltro\",");
    w.key("sourceLabel"); w.raw(hj212 ? "\"212监测\"," : "\"VELTRO\",");
    // Names the system of the converted lng and lat above, while sourceCoordSystem keeps the one
    // the device was recorded with.
    w.key("coordSystem"); w.string(at->coordSystem); w.raw(",");
    w.key("sourceCoordSystem"); w.string(point.item.coordSystem);
    w.raw("}");
  }
  w.raw("],\"heatmap\":[");
  // Each array starts its own comma sequence, so the flag is reset here and again before the
  // fences.
  first = true;
  for (const auto &cell : extras.heatmapPoints) {
    const auto at = geographicMapCoordinate(cell.coordSystem, cell.lat, cell.lng);
    if (!at) continue;
    if (!first) w.raw(",");
    first = false;
    w.raw("{\"lat\":"); w.number(at->lat); w.raw(",\"lng\":"); w.number(at->lng);
    // The value is written unclamped; the page limits it to 0..1 when choosing a colour. The
    // radius is in metres, and the page turns it into pixels at the current zoom.
    w.raw(",\"value\":"); w.number(cell.value); w.raw(",\"radius\":"); w.number(cell.radiusMeters); w.raw("}");
  }
  w.raw("],\"fences\":[");
  first = true;
  QList<AiDeviceMapCoordinate> converted;
  for (const auto &fence : extras.geofences) {
    // Fewer than three points enclose no area, so such a fence is skipped along with inactive
    // ones.
    if (!fence.active || fence.points.size() < 3) continue;
    // The list is shared by all fences, so without this the corners of the previous fence would be
    // joined to the next one.
    converted.clear();
    bool placed = true;
    for (const auto &point : fence.points) {
      const auto at = geographicMapCoordinate(point.coordSystem, point.lat, point.lng);
      if (!at) {
        // One corner that cannot be placed rejects the whole fence, because leaving it out would
        // draw a different boundary. Conversion finishes before anything is written, as the writer
        // cannot take text back.
        placed = false;
        break;
      }
      converted.append(*at);
    }
    if (!placed) continue;
    if (!first) w.raw(",");
    first = false;
    w.raw("{\"name\":"); w.string(fence.name); w.raw(",\"points\":[");
    for (qsizetype i = 0; i < converted.size(); ++i) {
      // Corners are bare pairs with longitude first, the order the page passes to T.LngLat:
      // longitude 116.4 and latitude 39.9 give [116.4,39.9]. The conversion call above takes
      // latitude first.
      w.raw(i == 0 ? "[" : ",["); w.number(converted.at(i).lng); w.raw(","); w.number(converted.at(i).lat); w.raw("]");
    }
    w.raw("]}");
  }
  w.raw("],\"bridgeId\":");
  // Null or not decides how the page talks to its host. With null it posts to AiDeviceMapChannel
  // and shows no detail button. With an id it uses GeneralMapChannel, also posts to the parent
  // window, and offers the button that sends "device" events.
  if (extras.bridgeId) {
    w.string(*extras.bridgeId);
  } else {
    w.raw("null");
  }
  w.raw(",\"view\":");
  // A view makes the page open at that centre and zoom. Null lets it fit the points instead, or
  // use the default centre when there are none.
  if (extras.view) {
    w.raw("{\"lng\":");
    w.number(extras.view->lng);
    w.raw(",\"lat\":");
    w.number(extras.view->lat);
    w.raw(",\"zoom\":");
    w.number(extras.view->zoom);
    w.raw("}");
  } else {
    w.raw("null");
  }
  // The page puts this prefix and source on messages to its parent window, so a receiver there has
  // to look for the same strings.
  w.raw(",\"bridgeSource\":\"veltro-general-map\",\"bridgePrefix\":\"VELTRO_GENERAL_MAP:\"}");
  return w.take();
}

// Returns either the full map page or a plain message page, so the caller has something to show in
// both cases.
QString buildTiandituMapHtml(const AiDeviceMapConfig &config, const QList<AiDeviceMapPoint> &points,
                             const MapDocumentExtras &extras) {
  const std::optional<QString> script = tiandituScriptUrl(config);
  // An unconfigured service and a refused script address end the same way, with the configured
  // message if there is one.
  if (!config.configured || !script) return messageDocument(config.message.value_or(QStringLiteral("地图服务未配置")));
  QByteArray page;
  const QByteArray data = mapDocumentData(points, extras);
  // The extra 24 KiB allows for the fixed style, markup and scripts around the data.
  page.reserve(data.size() + 24 * 1024);
  page += "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"upgrade-insecure-requests\">"
          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1,maximum-scale=5,user-scalable=yes\">"
          "<style>";
  page += kStyle;
  // The JSON is placed directly as a JavaScript literal. This works because the writer escapes "<"
  // in string values, so no name or location can close the script element early.
  page += "</style><script>const MAP_DATA = ";
  page += data;
  // Format 'g' with 10 keeps up to ten significant digits and always uses a point, so the numbers
  // are valid JavaScript in any locale.
  page += ";\nconst MAP_DEFAULT_CENTER = [" + QByteArray::number(kMapDefaultCenterLng, 'g', 10) + ", " +
          QByteArray::number(kMapDefaultCenterLat, 'g', 10) + "];";
  page += kHeadScript;
  // Must follow the head script, because onerror calls veltroMapEnd. The tag has neither async nor
  // defer, so the library has loaded or failed before the logic script runs. After a failure
  // setup() also ends with "error", but veltroMapEnd ignores everything after the first terminal
  // state.
  page += "</script><script src=\"" + escapeMapHtml(*script).toUtf8() + "\" onerror=\"veltroMapEnd('error')\"></script>";
  page += "</head><body>";
  page += kBody;
  page += "<script>";
  page += kLogicScript;
  page += "</script></body></html>";
  return QString::fromUtf8(page);
}

// Returns nullopt for text that is too long, not a JSON object, or lacks a string "type", and for
// known events with missing or bad fields. A type name that matches no branch still yields an
// event, with its default values. The bridgeId in the message is not read here.
std::optional<AiDeviceMapEvent> readMapEvent(const QString &text) {
  // Checked before conversion and parsing, so an oversized message costs neither.
  if (text.size() > kMaxEventBytes) return std::nullopt;
  const std::optional<Json> value = json::tryParse(text.toUtf8());
  if (!value || !value->is_object()) return std::nullopt;
  const Json *type = json::find(*value, "type");
  if (!type || !type->is_string()) return std::nullopt;
  const QString name = json::qstr(type->get<std::string>());
  AiDeviceMapEvent event;
  if (name == u"ready") {
    event.type = AiDeviceMapEvent::Type::Ready;
  } else if (name == u"error") {
    event.type = AiDeviceMapEvent::Type::Error;
  } else if (name == u"locationError") {
    event.type = AiDeviceMapEvent::Type::LocationError;
  } else if (name == u"device") {
    const Json *id = json::find(*value, "id");
    // The id must be a string; a numeric id is refused rather than converted.
    if (!id || !id->is_string()) return std::nullopt;
    event.type = AiDeviceMapEvent::Type::Device;
    event.id = json::qstr(id->get<std::string>());
  } else if (name == u"coordinate") {
    const Json *lng = json::find(*value, "lng");
    const Json *lat = json::find(*value, "lat");
    const Json *system = json::find(*value, "coord_system");
    // JSON.stringify turns NaN into null in the page, so such a coordinate arrives as null and
    // fails the number test here.
    if (!lng || !lat || !system || !lng->is_number() || !lat->is_number() || !system->is_string()) return std::nullopt;
    event.lng = lng->get<double>();
    event.lat = lat->get<double>();
    // The limits themselves are valid: longitude 180 and latitude -90 pass, while 180.1 is
    // refused.
    if (!std::isfinite(event.lng) || !std::isfinite(event.lat) || std::fabs(event.lng) > 180 || std::fabs(event.lat) > 90) {
      return std::nullopt;
    }
    event.type = AiDeviceMapEvent::Type::Coordinate;
    // Passed on as the page sent it, without a check against known system names; the numbers are
    // likewise in that system and not converted.
    event.coordSystem = json::qstr(system->get<std::string>());
  } else if (name == u"view") {
    const Json *lng = json::find(*value, "lng");
    const Json *lat = json::find(*value, "lat");
    const Json *zoom = json::find(*value, "zoom");
    if (!lng || !lat || !zoom || !lng->is_number() || !lat->is_number() || !zoom->is_number()) return std::nullopt;
    event.lng = lng->get<double>();
    event.lat = lat->get<double>();
    const double level = zoom->get<double>();
    // The zoom is tested before rounding, so 20.4 is refused although it would round to 20. The
    // test also keeps the value well within what lround and int can hold.
    if (!std::isfinite(event.lng) || !std::isfinite(event.lat) || std::fabs(event.lng) > 180 ||
        std::fabs(event.lat) > 90 || !std::isfinite(level) || level < 1 || level > 20) {
      return std::nullopt;
    }
    event.type = AiDeviceMapEvent::Type::View;
    // Zoom may arrive as a fraction and is rounded to the nearest whole level: 15.6 becomes 16.
    // After the test above the result lies in 1..20.
    event.zoom = static_cast<int>(std::lround(level));
  }
  return event;
}

}  // namespace veltro::devices
