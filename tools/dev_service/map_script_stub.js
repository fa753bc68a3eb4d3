// A stand-in for the map service's script interface, served by the development service (and the
// map tests) over HTTPS, so that the device map page runs end to end without the real service: a
// plain drawn base map in Web Mercator with the calls the page makes (centring, fitting, labels,
// info windows, polygons, markers, the scale, the measuring tool, place search and the map types).
// Elements carry "tstub-" classes so that tests can look at what the page drew.
(function () {
  'use strict';
  if (window.T) return;

  function listeners(target) {
    target._listeners = {};
    target.addEventListener = function (name, fn) {
      (target._listeners[name] = target._listeners[name] || []).push(fn);
    };
    target.removeEventListener = function (name, fn) {
      target._listeners[name] = (target._listeners[name] || []).filter(function (f) { return f !== fn; });
    };
    target._fire = function (name, event) {
      (target._listeners[name] || []).slice().forEach(function (fn) { fn.call(target, event || {}); });
    };
  }

  function LngLat(lng, lat) { this.lng = Number(lng); this.lat = Number(lat); }
  LngLat.prototype.getLng = function () { return this.lng; };
  LngLat.prototype.getLat = function () { return this.lat; };
  function Point(x, y) { this.x = x; this.y = y; }

  function world(zoom) { return 256 * Math.pow(2, zoom); }
  function project(ll, zoom) {
    const size = world(zoom);
    const lat = Math.max(-85, Math.min(85, ll.lat)) * Math.PI / 180;
    return new Point((ll.lng + 180) / 360 * size, (1 - Math.log(Math.tan(lat) + 1 / Math.cos(lat)) / Math.PI) / 2 * size);
  }
  function unproject(p, zoom) {
    const size = world(zoom);
    const lng = p.x / size * 360 - 180;
    const n = Math.PI - 2 * Math.PI * p.y / size;
    return new LngLat(lng, 180 / Math.PI * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n))));
  }

  function element(tag, className, parent) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (parent) parent.appendChild(node);
    return node;
  }

  const style = document.createElement('style');
  style.textContent =
    '.tstub-map{position:relative;overflow:hidden;background:#eef3ea;user-select:none;touch-action:none}' +
    '.tstub-map.tstub-hybrid{background:#34443a}' +
    '.tstub-tiles,.tstub-shapes,.tstub-overlays{position:absolute;inset:0}' +
    // Markers and labels stay above a page's own canvas layers (a heat map), below its panels.
    '.tstub-overlays{z-index:460;pointer-events:none}.tstub-overlays>*{pointer-events:auto}' +
    '.tstub-shapes{width:100%;height:100%;pointer-events:none}' +
    '.tstub-shapes polygon{pointer-events:visiblePainted;cursor:pointer}' +
    '.tstub-caption{position:absolute;right:8px;top:8px;font:12px sans-serif;color:#5f6b63;z-index:1}' +
    '.tstub-label{position:absolute;z-index:400;min-width:16px;height:16px;line-height:16px;padding:0 3px;' +
    'border-radius:8px;text-align:center;font:bold 12px sans-serif;box-shadow:0 1px 3px rgba(0,0,0,.35);cursor:pointer}' +
    '.tstub-marker{position:absolute;z-index:420;width:14px;height:14px;margin:-14px 0 0 -7px;border-radius:7px 7px 7px 0;' +
    'transform:rotate(-45deg);background:#d93025;border:2px solid #fff;cursor:grab}' +
    '.tstub-info{position:absolute;z-index:600;background:#fff;border-radius:8px;padding:8px 10px;' +
    'box-shadow:0 2px 8px rgba(0,0,0,.3);font:13px sans-serif;transform:translate(-50%,calc(-100% - 12px))}' +
    '.tstub-scale{position:absolute;left:8px;bottom:64px;z-index:300;font:11px sans-serif;color:#333;' +
    'border:1px solid #333;border-top:none;padding:0 4px;background:rgba(255,255,255,.7)}';
  document.head.appendChild(style);

  function Map(target) {
    listeners(this);
    const container = typeof target === 'string' ? document.getElementById(target) : target;
    if (!container) throw new Error('map container missing');
    this._container = container;
    container.classList.add('tstub-map');
    this._tiles = element('div', 'tstub-tiles', container);
    element('div', 'tstub-caption', container).textContent = '演示底图';
    this._shapes = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    this._shapes.setAttribute('class', 'tstub-shapes');
    container.appendChild(this._shapes);
    this._overlayLayer = element('div', 'tstub-overlays', container);
    this._center = new LngLat(116.3913, 39.9073);
    this._zoom = 11;
    this._overlays = [];
    this._controls = [];
    this._info = null;
    this._type = 'normal';
    const map = this;
    let drag = null;
    container.addEventListener('mousedown', function (e) {
      if (e.target.closest('.tstub-label,.tstub-marker,.tstub-info,polygon')) return;
      drag = {x: e.clientX, y: e.clientY, moved: false, centre: project(map._center, map._zoom)};
    });
    window.addEventListener('mousemove', function (e) {
      if (!drag) return;
      const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 3) drag.moved = true;
      if (!drag.moved) return;
      map._center = unproject(new Point(drag.centre.x - dx, drag.centre.y - dy), map._zoom);
      map._redraw();
      map._fire('move');
    });
    window.addEventListener('mouseup', function (e) {
      if (!drag) return;
      const moved = drag.moved;
      drag = null;
      if (moved) { map._fire('moveend'); return; }
      if (map._measure && map._measure._open) { map._measure._add(map._eventPosition(e)); return; }
      if (!e.target.closest || !e.target.closest('.tstub-label,.tstub-marker,.tstub-info,polygon')) {
        map._fire('click', {lnglat: map._eventPosition(e)});
      }
    });
    container.addEventListener('dblclick', function () {
      if (map._measure && map._measure._open) map._measure._finish();
    });
    container.addEventListener('wheel', function (e) {
      e.preventDefault();
      map.setZoom(map._zoom + (e.deltaY < 0 ? 1 : -1));
    }, {passive: false});
    window.addEventListener('resize', function () { map._redraw(); map._fire('resize'); });
    this._redraw();
  }
  Map.prototype._eventPosition = function (e) {
    const box = this._container.getBoundingClientRect();
    return this.containerPointToLngLat(new Point(e.clientX - box.left, e.clientY - box.top));
  };
  Map.prototype._size = function () {
    return new Point(this._container.clientWidth || 1, this._container.clientHeight || 1);
  };
  Map.prototype.lngLatToContainerPoint = function (ll) {
    const p = project(ll, this._zoom), c = project(this._center, this._zoom), s = this._size();
    return new Point(p.x - c.x + s.x / 2, p.y - c.y + s.y / 2);
  };
  Map.prototype.containerPointToLngLat = function (p) {
    const c = project(this._center, this._zoom), s = this._size();
    return unproject(new Point(c.x + p.x - s.x / 2, c.y + p.y - s.y / 2), this._zoom);
  };
  Map.prototype.centerAndZoom = function (ll, zoom) {
    this._center = new LngLat(ll.lng, ll.lat);
    this._zoom = Math.max(3, Math.min(18, Math.round(zoom)));
    this._redraw();
    this._fire('moveend');
    this._fire('zoomend');
  };
  Map.prototype.setZoom = function (zoom) { this.centerAndZoom(this._center, zoom); };
  Map.prototype.getZoom = function () { return this._zoom; };
  Map.prototype.getCenter = function () { return this._center; };
  Map.prototype.panTo = function (ll) { this.centerAndZoom(ll, this._zoom); };
  Map.prototype.setViewport = function (list) {
    if (!list || !list.length) return;
    const size = this._size();
    if (size.x < 50 || size.y < 50) {
      // Not laid out yet: fit once the container has its size.
      const map = this;
      if (!this._pendingViewport) {
        const retry = function (left) {
          if (map._size().x >= 50 && map._size().y >= 50) { const pending = map._pendingViewport; map._pendingViewport = null; map.setViewport(pending); return; }
          if (left > 0) setTimeout(function () { retry(left - 1); }, 50);
        };
        setTimeout(function () { retry(40); }, 50);
      }
      this._pendingViewport = list;
      return;
    }
    let west = 180, east = -180, south = 90, north = -90;
    list.forEach(function (ll) {
      west = Math.min(west, ll.lng); east = Math.max(east, ll.lng);
      south = Math.min(south, ll.lat); north = Math.max(north, ll.lat);
    });
    const s = this._size();
    let zoom = 18;
    for (; zoom > 3; --zoom) {
      const a = project(new LngLat(west, north), zoom), b = project(new LngLat(east, south), zoom);
      if (b.x - a.x <= s.x * 0.8 && b.y - a.y <= s.y * 0.8) break;
    }
    this.centerAndZoom(new LngLat((west + east) / 2, (south + north) / 2), zoom);
  };
  Map.prototype.setMapType = function (type) {
    this._type = type;
    this._container.classList.toggle('tstub-hybrid', type === window.TMAP_HYBRID_MAP);
  };
  Map.prototype.getMapType = function () { return this._type; };
  Map.prototype.addControl = function (control) { this._controls.push(control); control._attach(this); };
  Map.prototype.addOverLay = function (overlay) {
    if (this._overlays.indexOf(overlay) >= 0) return;
    this._overlays.push(overlay);
    overlay._attach(this);
    overlay._place();
  };
  Map.prototype.removeOverLay = function (overlay) {
    const index = this._overlays.indexOf(overlay);
    if (index < 0) return;
    this._overlays.splice(index, 1);
    overlay._detach();
  };
  Map.prototype.getOverlays = function () { return this._overlays.slice(); };
  Map.prototype.openInfoWindow = function (info, ll) {
    this.closeInfoWindow();
    info._map = this;
    info._at = new LngLat(ll.lng, ll.lat);
    info._node = element('div', 'tstub-info', this._overlayLayer);
    if (info._maxWidth) info._node.style.maxWidth = info._maxWidth + 'px';
    info._node.innerHTML = info._content;
    this._info = info;
    this._placeInfo();
  };
  Map.prototype.closeInfoWindow = function () {
    if (this._info && this._info._node) this._info._node.remove();
    this._info = null;
  };
  Map.prototype._placeInfo = function () {
    if (!this._info) return;
    const p = this.lngLatToContainerPoint(this._info._at), s = this._size(), node = this._info._node;
    // Kept inside the map as the service's own window is: below its point when there is no room
    // above, and moved sideways off the edges.
    const w = node.offsetWidth, h = node.offsetHeight, half = w / 2 + 4;
    node.style.left = Math.min(Math.max(p.x, half), Math.max(half, s.x - half)) + 'px';
    node.style.top = p.y + 'px';
    node.style.transform = p.y - h - 12 < 0 ? 'translate(-50%,12px)' : '';
  };
  Map.prototype._redraw = function () {
    // A graticule that moves with the map stands for the tiles.
    const step = 64, c = project(this._center, this._zoom), s = this._size();
    const ox = ((s.x / 2 - c.x) % step + step) % step, oy = ((s.y / 2 - c.y) % step + step) % step;
    this._tiles.style.backgroundImage =
      'linear-gradient(rgba(0,0,0,.07) 1px,transparent 1px),linear-gradient(90deg,rgba(0,0,0,.07) 1px,transparent 1px)';
    this._tiles.style.backgroundSize = step + 'px ' + step + 'px';
    this._tiles.style.backgroundPosition = ox + 'px ' + oy + 'px';
    this._overlays.forEach(function (overlay) { overlay._place(); });
    this._controls.forEach(function (control) { if (control._update) control._update(); });
    if (this._measure) this._measure._place();
    this._placeInfo();
  };

  function Scale() {}
  Scale.prototype._attach = function (map) {
    this._map = map;
    this._node = element('div', 'tstub-scale', map._container);
    this._update();
  };
  Scale.prototype._update = function () {
    const metres = 156543.03 * Math.cos(this._map._center.lat * Math.PI / 180) / Math.pow(2, this._map._zoom) * 80;
    this._node.textContent = metres >= 1000 ? (metres / 1000).toFixed(1) + ' 公里' : Math.round(metres) + ' 米';
    this._node.style.width = '80px';
  };

  function Overlay() { listeners(this); }
  Overlay.prototype._attach = function (map) { this._map = map; };
  Overlay.prototype._detach = function () { if (this._node) this._node.remove(); this._map = null; };

  function Label(options) {
    Overlay.call(this);
    options = options || {};
    this._text = String(options.text == null ? '' : options.text);
    this._at = options.position;
    this._offset = options.offset || new Point(0, 0);
    this._color = '#000';
    this._background = '#fff';
  }
  Label.prototype = Object.create(Overlay.prototype);
  Label.prototype.setFontColor = function (color) { this._color = color; if (this._node) this._node.style.color = color; };
  Label.prototype.setBackgroundColor = function (color) {
    this._background = color;
    if (this._node) this._node.style.background = color;
  };
  Label.prototype.getLngLat = function () { return this._at; };
  Label.prototype._attach = function (map) {
    Overlay.prototype._attach.call(this, map);
    const label = this;
    this._node = element('div', 'tstub-label', map._overlayLayer);
    this._node.textContent = this._text;
    this._node.style.color = this._color;
    this._node.style.background = this._background;
    this._node.addEventListener('click', function (e) { e.stopPropagation(); label._fire('click', {lnglat: label._at}); });
  };
  Label.prototype._place = function () {
    if (!this._map || !this._node) return;
    const p = this._map.lngLatToContainerPoint(this._at);
    this._node.style.left = (p.x + this._offset.x) + 'px';
    this._node.style.top = (p.y + this._offset.y) + 'px';
  };

  function Marker(at, options) {
    Overlay.call(this);
    this._at = at;
    this._draggable = !!(options && options.draggable);
  }
  Marker.prototype = Object.create(Overlay.prototype);
  Marker.prototype.getLngLat = function () { return this._at; };
  Marker.prototype._attach = function (map) {
    Overlay.prototype._attach.call(this, map);
    const marker = this;
    this._node = element('div', 'tstub-marker', map._overlayLayer);
    if (!this._draggable) return;
    this._node.addEventListener('mousedown', function (down) {
      down.stopPropagation();
      const move = function (e) {
        marker._at = map._eventPosition(e);
        marker._place();
      };
      const up = function (e) {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up, true);
        e.stopPropagation();
        marker._at = map._eventPosition(e);
        marker._place();
        marker._fire('dragend', {lnglat: marker._at});
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up, true);
    });
  };
  Marker.prototype._place = function () {
    if (!this._map || !this._node) return;
    const p = this._map.lngLatToContainerPoint(this._at);
    this._node.style.left = p.x + 'px';
    this._node.style.top = p.y + 'px';
  };

  function Polygon(points, options) {
    Overlay.call(this);
    this._points = points || [];
    this._options = options || {};
  }
  Polygon.prototype = Object.create(Overlay.prototype);
  Polygon.prototype.getLngLats = function () { return [this._points]; };
  Polygon.prototype._attach = function (map) {
    Overlay.prototype._attach.call(this, map);
    const polygon = this, o = this._options;
    this._node = document.createElementNS('http://www.w3.org/2000/svg', 'polygon');
    this._node.setAttribute('class', 'tstub-polygon');
    this._node.setAttribute('stroke', o.color || '#1a73e8');
    this._node.setAttribute('stroke-width', o.weight || 2);
    this._node.setAttribute('stroke-opacity', o.opacity == null ? 1 : o.opacity);
    this._node.setAttribute('fill', o.fillColor || '#4285f4');
    this._node.setAttribute('fill-opacity', o.fillOpacity == null ? 0.2 : o.fillOpacity);
    map._shapes.appendChild(this._node);
    this._node.addEventListener('click', function (e) {
      e.stopPropagation();
      polygon._fire('click', {lnglat: map._eventPosition(e)});
    });
  };
  Polygon.prototype._place = function () {
    if (!this._map || !this._node) return;
    const map = this._map;
    this._node.setAttribute('points', this._points.map(function (ll) {
      const p = map.lngLatToContainerPoint(ll);
      return p.x.toFixed(1) + ',' + p.y.toFixed(1);
    }).join(' '));
  };

  function InfoWindow(content, options) {
    this._content = String(content == null ? '' : content);
    this._maxWidth = options && options.maxWidth;
  }
  InfoWindow.prototype.setContent = function (content) { this._content = String(content); };

  // Clicks add points while open, a double click ends the line ("draw") and closes the tool.
  function PolylineTool(map) {
    listeners(this);
    this._map = map;
    this._open = false;
    this._points = [];
    this._line = null;
    map._measure = this;
  }
  PolylineTool.prototype.open = function () { this._open = true; this._points = []; };
  PolylineTool.prototype.close = function () { this._open = false; };
  PolylineTool.prototype.clear = function () {
    this._points = [];
    if (this._line) { this._line.remove(); this._line = null; }
  };
  PolylineTool.prototype._add = function (ll) {
    this._points.push(ll);
    if (!this._line) {
      this._line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
      this._line.setAttribute('class', 'tstub-measure');
      this._line.setAttribute('fill', 'none');
      this._line.setAttribute('stroke', '#d93025');
      this._line.setAttribute('stroke-width', '2');
      this._map._shapes.appendChild(this._line);
    }
    this._place();
  };
  PolylineTool.prototype._place = function () {
    if (!this._line) return;
    const map = this._map;
    this._line.setAttribute('points', this._points.map(function (ll) {
      const p = map.lngLatToContainerPoint(ll);
      return p.x + ',' + p.y;
    }).join(' '));
  };
  PolylineTool.prototype._finish = function () {
    this._open = false;
    this._fire('draw', {currentLnglats: this._points.slice()});
  };

  // Answers every keyword with two demo places near the map's centre, one of them without a position.
  function LocalSearch(map, options) {
    this._map = map;
    this._options = options || {};
  }
  LocalSearch.prototype.search = function (keyword) {
    const search = this, centre = this._map.getCenter();
    setTimeout(function () {
      const pois = [
        {name: String(keyword) + '（演示地点）', address: '演示路 1 号',
         lonlat: (centre.lng + 0.004).toFixed(6) + ',' + (centre.lat + 0.002).toFixed(6)},
        {name: String(keyword) + '（无坐标）', address: '', lonlat: ''},
      ];
      const result = {getPois: function () { return pois; }, getResultType: function () { return 1; }};
      if (typeof search._options.onSearchComplete === 'function') search._options.onSearchComplete(result);
    }, 50);
  };

  window.TMAP_NORMAL_MAP = 'normal';
  window.TMAP_SATELLITE_MAP = 'satellite';
  window.TMAP_HYBRID_MAP = 'hybrid';
  window.T = {
    Map: Map, LngLat: LngLat, Point: Point, Label: Label, Marker: Marker, Polygon: Polygon, InfoWindow: InfoWindow,
    PolylineTool: PolylineTool, LocalSearch: LocalSearch, Control: {Scale: Scale}, stub: true
  };
})();
