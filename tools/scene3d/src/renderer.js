// The 3D scene renderer: draws a whitelisted scene layout (areas, points, connections and an optional
// linkage) with procedural models only. No textures, fonts or requests: labels are DOM overlays set by
// textContent, colours are taken only as "#rrggbb". Layout units map 1:1 onto the ground plane (x to
// the right, y towards the viewer).
import {
  AmbientLight,
  ArrowHelper,
  Box3,
  BoxGeometry,
  Color,
  CylinderGeometry,
  DirectionalLight,
  Group,
  Mesh,
  MeshLambertMaterial,
  PerspectiveCamera,
  Plane,
  PlaneGeometry,
  Raycaster,
  Scene,
  SphereGeometry,
  Vector2,
  Vector3,
  WebGLRenderer,
} from 'three';

const COLOR = /^#[0-9a-fA-F]{6}$/;
const MACHINES = new Set([
  'machine', 'ball_mill', 'drawer_kiln', 'reactor', 'pump', 'filter_press', 'fan_axial', 'fan_centrifugal',
  'air_compressor',
]);
const STATUS = { running: '#2e7d32', stopped: '#c62828', abnormal: '#f9a825', offline: '#f9a825' };

function colorOf(value, fallback) {
  return typeof value === 'string' && COLOR.test(value) ? value : fallback;
}

function num(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function text(value) {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function rows(list) {
  return Array.isArray(list) ? list.filter((row) => row && typeof row === 'object' && !Array.isArray(row)) : [];
}

export function mount(root, options = {}) {
  if (!root || typeof root.appendChild !== 'function') return null;
  const canvas = document.createElement('canvas');
  let renderer;
  try {
    renderer = new WebGLRenderer({ canvas, antialias: true, alpha: true });
  } catch (error) {
    return null;
  }
  const onAnchor = typeof options.onAnchor === 'function' ? options.onAnchor : () => {};
  const onSelect = typeof options.onSelect === 'function' ? options.onSelect : () => {};
  const onError = typeof options.onError === 'function' ? options.onError : () => {};

  root.style.position = 'relative';
  canvas.style.display = 'block';
  canvas.style.width = '100%';
  canvas.style.height = '100%';
  canvas.tabIndex = 0;
  root.appendChild(canvas);
  const labels = document.createElement('div');
  labels.style.cssText = 'position:absolute;inset:0;pointer-events:none;overflow:hidden;font:12px sans-serif';
  root.appendChild(labels);

  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.setClearColor(0x000000, 0);
  const scene = new Scene();
  scene.add(new AmbientLight(0xffffff, 1.6));
  const sun = new DirectionalLight(0xffffff, 1.8);
  sun.position.set(0.4, 1, 0.6);
  scene.add(sun);
  const camera = new PerspectiveCamera(45, 1, 1, 100000);
  const content = new Group();
  scene.add(content);
  const raycaster = new Raycaster();

  const state = {
    layout: null,
    width: 1000,
    height: 600,
    objects: new Map(), // id -> {group, kind, interior, mesh materials, label}
    pickable: [],
    selection: null,
    interior: true,
    editing: false,
    disposed: false,
    lastAnchor: undefined,
    fitted: false, // the view is as the reset framed it
    orbit: { yaw: 0, pitch: 0.9, distance: 1, target: new Vector3() },
  };
  let frame = 0;

  function disposeContent() {
    content.traverse((node) => {
      if (node.geometry) node.geometry.dispose();
      if (node.material) [].concat(node.material).forEach((material) => material.dispose());
    });
    content.clear();
    labels.replaceChildren();
    state.objects.clear();
    state.pickable = [];
  }

  function material(color, opacity = 1) {
    return new MeshLambertMaterial({ color: new Color(color), transparent: opacity < 1, opacity });
  }

  function addLabel(entry, value) {
    if (!value) return;
    const label = document.createElement('div');
    label.style.cssText =
      'position:absolute;transform:translate(-50%,-100%);white-space:nowrap;padding:1px 4px;border-radius:3px;' +
      'background:rgba(255,255,255,.85);color:#1b1b1f';
    label.textContent = value;
    // An area's name sits inside its back-left corner, as the plan writes it.
    if (entry.kind === 'area') label.style.transform = 'none';
    labels.appendChild(label);
    entry.label = label;
  }

  // A machine of the listed models: a few boxes and cylinders, enough to tell them apart.
  function machine(model, size, color) {
    const group = new Group();
    const body = material(color);
    const dark = material('#546e7a');
    const s = Math.max(8, Math.min(size.w, size.d));
    if (model === 'ball_mill' || model === 'drawer_kiln') {
      const drum = new Mesh(new CylinderGeometry(s * 0.3, s * 0.3, size.w * 0.8, 20), body);
      drum.rotation.z = Math.PI / 2;
      drum.position.y = s * 0.4;
      group.add(drum);
      for (const side of [-0.3, 0.3]) {
        const stand = new Mesh(new BoxGeometry(s * 0.1, s * 0.3, s * 0.5), dark);
        stand.position.set(size.w * side, s * 0.15, 0);
        group.add(stand);
      }
    } else if (model === 'reactor') {
      const tank = new Mesh(new CylinderGeometry(s * 0.35, s * 0.35, s * 0.8, 20), body);
      tank.position.y = s * 0.5;
      const dome = new Mesh(new SphereGeometry(s * 0.35, 16, 8, 0, Math.PI * 2, 0, Math.PI / 2), body);
      dome.position.y = s * 0.9;
      group.add(tank, dome);
    } else if (model === 'fan_axial' || model === 'fan_centrifugal' || model === 'pump' || model === 'air_compressor') {
      const base = new Mesh(new BoxGeometry(size.w * 0.8, s * 0.15, size.d * 0.8), dark);
      base.position.y = s * 0.075;
      const housing = new Mesh(new CylinderGeometry(s * 0.3, s * 0.3, s * 0.3, 18), body);
      housing.rotation.x = model === 'fan_axial' ? Math.PI / 2 : 0;
      housing.position.y = s * 0.45;
      const motor = new Mesh(new BoxGeometry(s * 0.3, s * 0.25, s * 0.25), dark);
      motor.position.set(s * 0.35, s * 0.3, 0);
      group.add(base, housing, motor);
    } else {
      const box = new Mesh(new BoxGeometry(size.w * 0.8, s * 0.5, size.d * 0.8), body);
      box.position.y = s * 0.25;
      const top = new Mesh(new BoxGeometry(size.w * 0.3, s * 0.2, size.d * 0.3), dark);
      top.position.y = s * 0.6;
      group.add(box, top);
    }
    return group;
  }

  function build(layout) {
    disposeContent();
    state.layout = layout;
    state.width = Math.max(1, num(layout.width, 1000));
    state.height = Math.max(1, num(layout.height, 600));
    const linkage = layout.linkage && typeof layout.linkage === 'object' ? layout.linkage : null;
    const linkColor = colorOf(linkage && linkage.color, '#1e88e5');
    const roles = new Map(rows(linkage && linkage.points).map((row) => [text(row.id), text(row.role)]));
    const floorSize = Math.max(state.width, state.height);

    const floor = new Mesh(new PlaneGeometry(state.width, state.height), material('#eceff1'));
    floor.rotation.x = -Math.PI / 2;
    floor.position.set(state.width / 2, -0.5, state.height / 2);
    content.add(floor);

    const place = (row, kind, defaults) => {
      const id = text(row.id);
      const w = Math.max(1, num(row.width, defaults.w));
      const d = Math.max(1, num(row.height, defaults.d));
      const x = num(row.x, 0) + w / 2;
      const z = num(row.y, 0) + d / 2;
      const visual = row.visual3d && typeof row.visual3d === 'object' ? row.visual3d : {};
      const model = text(visual.model);
      const status = STATUS[text(row.telemetryState)];
      const color = colorOf(row.color, status || (kind === 'area' ? '#90a4ae' : '#42a5f5'));
      const group = new Group();
      group.position.set(x, 0, z);
      group.rotation.y = (-num(visual.rotation, 0) * Math.PI) / 180;
      let top = 0;
      if (model === 'outlet' || model === 'chimney') {
        const diameter = Math.max(2, num(visual.diameter, Math.min(w, d) * 0.5));
        const height = Math.max(2, num(visual.height, model === 'chimney' ? floorSize * 0.12 : diameter));
        const stack = new Mesh(new CylinderGeometry(diameter / 2, diameter / 2, height, 20), material(colorOf(row.color, status || '#78909c')));
        stack.position.y = height / 2;
        group.add(stack);
        top = height;
      } else if (MACHINES.has(model)) {
        const shape = machine(model, { w, d }, color);
        group.add(shape);
        top = Math.max(8, Math.min(w, d));
      } else if (kind === 'area') {
        // An area inside another stands lower than it: two tops at one height flicker where they overlap.
        const base = Math.max(4, floorSize * 0.02) * (text(row.parent_id) ? 0.5 : 1);
        const height = Math.max(1, num(visual.height, base));
        const box = new Mesh(new BoxGeometry(w, height, d), material(color, 0.55));
        box.position.y = height / 2;
        group.add(box);
        top = height;
      } else {
        const height = Math.max(1, num(visual.height, 3));
        const tile = new Mesh(new BoxGeometry(w, height, d), material(color));
        tile.position.y = height / 2;
        group.add(tile);
        top = height;
      }
      const role = roles.get(id);
      if (role) {
        const ring = new Mesh(new CylinderGeometry(Math.max(w, d) * 0.6, Math.max(w, d) * 0.6, 0.6, 24), material(linkColor, 0.6));
        ring.position.y = 0.3;
        group.add(ring);
      }
      const interior = kind === 'area' ? Boolean(text(row.parent_id)) : Boolean(text(row.area_id));
      // An area's name stands at its back-left corner, clear of the points inside it.
      const labelAt = kind === 'area' ? new Vector3(-w / 2, top, -d / 2) : new Vector3(0, top, 0);
      const entry = { id, kind, group, interior, top, labelAt, center: new Vector3(x, 0, z), label: null };
      group.traverse((node) => {
        if (node.isMesh) {
          node.userData.entry = entry;
          state.pickable.push(node);
        }
      });
      addLabel(entry, text(row.label) || text(row.name));
      if (id && !state.objects.has(id)) state.objects.set(id, entry);
      content.add(group);
    };

    for (const area of rows(layout.areas)) place(area, 'area', { w: 80, d: 60 });
    for (const point of rows(layout.points)) place(point, 'point', { w: 180, d: 100 });

    const arrow = (from, to, color) => {
      const start = from.center.clone().setY(from.top + 2);
      const end = to.center.clone().setY(to.top + 2);
      const direction = end.clone().sub(start);
      const length = direction.length();
      if (length < 1) return;
      const helper = new ArrowHelper(direction.normalize(), start, length, new Color(color), Math.min(24, length * 0.2), Math.min(12, length * 0.1));
      content.add(helper);
    };
    for (const connection of rows(layout.connections)) {
      const from = state.objects.get(text(connection.source));
      const to = state.objects.get(text(connection.target));
      if (from && to) arrow(from, to, '#607d8b');
    }
    for (const connection of rows(linkage && linkage.connections)) {
      const from = state.objects.get(text(connection.source));
      const to = state.objects.get(text(connection.target));
      if (from && to) arrow(from, to, linkColor);
    }
    applyInterior();
    applySelection();
    resetCamera();
  }

  function applyInterior() {
    for (const entry of state.objects.values()) {
      entry.group.visible = state.interior || !entry.interior;
    }
  }

  function applySelection() {
    for (const entry of state.objects.values()) {
      const selected = state.selection && state.selection.id === entry.id && state.selection.kind === entry.kind;
      entry.group.traverse((node) => {
        if (node.isMesh && node.material.emissive) node.material.emissive.set(selected ? 0x1565c0 : 0x000000);
      });
      if (entry.label) entry.label.style.outline = selected ? '2px solid #1565c0' : 'none';
    }
  }

  // The drawn scene's bounds on screen, in normalised device coordinates, or null when empty.
  function screenBounds() {
    const box = new Box3().setFromObject(content);
    if (box.isEmpty()) return null;
    const bounds = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
    for (const x of [box.min.x, box.max.x]) {
      for (const y of [box.min.y, box.max.y]) {
        for (const z of [box.min.z, box.max.z]) {
          const at = new Vector3(x, y, z).project(camera);
          bounds.minX = Math.min(bounds.minX, at.x);
          bounds.maxX = Math.max(bounds.maxX, at.x);
          bounds.minY = Math.min(bounds.minY, at.y);
          bounds.maxY = Math.max(bounds.maxY, at.y);
        }
      }
    }
    return bounds;
  }

  // The reset view looks at the middle of what is drawn and fills most of the view with it: aimed at
  // the ground's centre alone, the near half of the scene fills the view's lower half and the upper
  // one stays empty.
  function resetCamera() {
    state.orbit.target.set(state.width / 2, 0, state.height / 2);
    state.orbit.yaw = 0;
    state.orbit.pitch = 0.9;
    state.orbit.distance = Math.max(state.width, state.height) * 1.1;
    updateCamera();
    const ground = new Plane(new Vector3(0, 1, 0), 0);
    for (let step = 0; step < 4; step += 1) {
      const bounds = screenBounds();
      if (!bounds) break;
      const centre = new Vector2((bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2);
      raycaster.setFromCamera(centre, camera);
      const aim = raycaster.ray.intersectPlane(ground, new Vector3());
      if (aim) state.orbit.target.copy(aim);
      const extent = Math.max((bounds.maxX - bounds.minX) / 2, (bounds.maxY - bounds.minY) / 2);
      if (extent > 0.01) state.orbit.distance = Math.max(10, state.orbit.distance * (extent / 0.85));
      updateCamera();
    }
    state.fitted = true;
  }

  function updateCamera() {
    const { yaw, pitch, distance, target } = state.orbit;
    camera.position.set(
      target.x + distance * Math.cos(pitch) * Math.sin(yaw),
      target.y + distance * Math.sin(pitch),
      target.z + distance * Math.cos(pitch) * Math.cos(yaw),
    );
    camera.far = distance * 10;
    camera.near = Math.max(0.5, distance / 1000);
    camera.updateProjectionMatrix();
    camera.lookAt(target);
    camera.updateMatrixWorld();
    invalidate();
  }

  function resize() {
    const width = Math.max(1, root.clientWidth);
    const height = Math.max(1, root.clientHeight);
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    // A view first laid out at another size frames the scene again, until the user moves it.
    if (state.fitted) resetCamera();
    invalidate();
  }

  function invalidate() {
    if (!frame && !state.disposed) frame = requestAnimationFrame(draw);
  }

  function draw() {
    frame = 0;
    if (state.disposed) return;
    try {
      renderer.render(scene, camera);
      placeLabels();
    } catch (error) {
      onError();
    }
  }

  function project(entry) {
    const point = entry.center.clone().setY(entry.top).project(camera);
    return { x: (point.x + 1) / 2, y: (1 - point.y) / 2, z: point.z };
  }

  function projectLabel(entry) {
    entry.group.updateMatrixWorld();
    const point = entry.group.localToWorld(entry.labelAt.clone()).project(camera);
    return { x: (point.x + 1) / 2, y: (1 - point.y) / 2, z: point.z };
  }

  // Labels never cover each other: the selected one first, then the points, then the areas; one that
  // would cover a placed label moves up a line or two, else it is left out until the view changes.
  function placeLabels() {
    const width = root.clientWidth;
    const height = root.clientHeight;
    const order = [...state.objects.values()].filter((entry) => entry.label);
    const rank = (entry) =>
      state.selection && state.selection.id === entry.id && state.selection.kind === entry.kind ? 0 : entry.kind === 'point' ? 1 : 2;
    order.sort((a, b) => rank(a) - rank(b));
    const placed = [];
    const overlaps = (box) => placed.some((other) => box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom);
    for (const entry of order) {
      const label = entry.label;
      const at = projectLabel(entry);
      if (!(entry.group.visible && at.z < 1 && at.z > -1)) {
        label.style.display = 'none';
        continue;
      }
      label.style.display = '';
      const w = label.offsetWidth;
      const h = label.offsetHeight;
      // A point's name stands above its tile and moves up; an area's hangs from its corner and moves down.
      const area = entry.kind === 'area';
      const left = at.x * width - (area ? 0 : w / 2);
      const first = area ? at.y * height : at.y * height - h;
      const boxAt = (top) => ({ left, right: left + w, top, bottom: top + h });
      let box = null;
      for (let step = 0; step < 3 && !box; step += 1) {
        const candidate = boxAt(first + (area ? 1 : -1) * step * (h + 2));
        if (!overlaps(candidate)) box = candidate;
      }
      if (!box && rank(entry) === 0) box = boxAt(first);
      if (!box) {
        label.style.display = 'none';
        continue;
      }
      placed.push(box);
      label.style.left = `${area ? box.left : box.left + w / 2}px`;
      label.style.top = `${area ? box.top : box.bottom}px`;
    }
    let anchor = null;
    const entry = state.selection && state.objects.get(state.selection.id);
    if (entry && entry.group.visible) {
      const at = project(entry);
      if (at.z < 1 && at.z > -1) anchor = { id: entry.id, x: at.x, y: at.y };
    }
    const key = anchor ? `${anchor.id}:${anchor.x.toFixed(4)}:${anchor.y.toFixed(4)}` : null;
    if (key !== state.lastAnchor) {
      state.lastAnchor = key;
      onAnchor(anchor);
    }
  }

  // Orbit by dragging, zoom by the wheel, pick by a click without a drag; arrows orbit, "0" resets.
  const pointer = { down: false, moved: false, x: 0, y: 0 };
  function onPointerDown(event) {
    pointer.down = true;
    pointer.moved = false;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    canvas.setPointerCapture?.(event.pointerId);
  }
  function onPointerMove(event) {
    if (!pointer.down) return;
    const dx = event.clientX - pointer.x;
    const dy = event.clientY - pointer.y;
    if (Math.abs(dx) + Math.abs(dy) > 3) pointer.moved = true;
    if (!pointer.moved) return;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    state.fitted = false;
    state.orbit.yaw -= dx * 0.008;
    state.orbit.pitch = Math.min(1.5, Math.max(0.1, state.orbit.pitch + dy * 0.008));
    updateCamera();
  }
  function onPointerUp(event) {
    if (!pointer.down) return;
    pointer.down = false;
    if (pointer.moved) return;
    const rect = canvas.getBoundingClientRect();
    const at = new Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(at, camera);
    const hits = raycaster.intersectObjects(state.pickable.filter((mesh) => mesh.userData.entry.group.visible), false);
    // A point stands inside its area's box: the click on its tile picks the point, not the area around it.
    const hit = hits.find((candidate) => candidate.object.userData.entry.kind === 'point') || hits[0];
    const entry = hit && hit.object.userData.entry;
    onSelect(entry && entry.id ? { kind: entry.kind, id: entry.id } : null);
  }
  function onWheel(event) {
    event.preventDefault();
    state.fitted = false;
    state.orbit.distance = Math.min(Math.max(state.width, state.height) * 5, Math.max(10, state.orbit.distance * Math.exp(event.deltaY * 0.001)));
    updateCamera();
  }
  function onKey(event) {
    const step = 0.1;
    if (event.key === 'ArrowLeft') state.orbit.yaw += step;
    else if (event.key === 'ArrowRight') state.orbit.yaw -= step;
    else if (event.key === 'ArrowUp') state.orbit.pitch = Math.min(1.5, state.orbit.pitch + step);
    else if (event.key === 'ArrowDown') state.orbit.pitch = Math.max(0.1, state.orbit.pitch - step);
    else if (event.key === '0') return resetCamera();
    else return;
    event.preventDefault();
    state.fitted = false;
    updateCamera();
  }
  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointermove', onPointerMove);
  canvas.addEventListener('pointerup', onPointerUp);
  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('keydown', onKey);
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => resize()) : null;
  observer?.observe(root);
  resize();
  build({ areas: [], points: [], connections: [] });

  return {
    setEditing(flag) {
      state.editing = Boolean(flag);
    },
    setLayout(layout) {
      build(layout && typeof layout === 'object' ? layout : { areas: [], points: [], connections: [] });
    },
    setSelection(selection) {
      state.selection =
        selection && typeof selection === 'object' && typeof selection.id === 'string'
          ? { kind: selection.kind === 'area' ? 'area' : 'point', id: selection.id }
          : null;
      applySelection();
      invalidate();
    },
    setInterior(flag) {
      state.interior = Boolean(flag);
      applyInterior();
      invalidate();
    },
    reset() {
      resetCamera();
    },
    resize,
    dispose() {
      if (state.disposed) return;
      state.disposed = true;
      if (frame) cancelAnimationFrame(frame);
      observer?.disconnect();
      canvas.removeEventListener('pointerdown', onPointerDown);
      canvas.removeEventListener('pointermove', onPointerMove);
      canvas.removeEventListener('pointerup', onPointerUp);
      canvas.removeEventListener('wheel', onWheel);
      canvas.removeEventListener('keydown', onKey);
      disposeContent();
      renderer.dispose();
      canvas.remove();
      labels.remove();
    },
  };
}
