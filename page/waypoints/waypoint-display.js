// Which shown waypoints are DOM markers and which are drawn on the waypoint canvas layer.
//
// Up to DOM_LIMIT shown waypoints every one is a DOM marker with its circle on the map, as
// Leaflet draws them. Beyond it all are drawn on the canvas; a waypoint gets its DOM marker
// back while the pointer is over it, while it is dragged and while its popup is open
// ("pinned"), so that the marker itself takes every click, drag and menu. Going below
// DOM_LIMIT / 2 turns the canvas off again; the gap keeps a set toggled near the limit
// from switching at every step.
import { store, bus } from '../store.js';
import { geodataRenderer } from '../core/canvas-renderer.js';
import { redrawPending } from '../frame/leaflet-canvas.js';
import { createWaypointCanvasLayer } from './waypoint-canvas-layer.js';
import { dispatchWaypointClick, dispatchWaypointContextMenu } from './waypoint-events.js';

const DOM_LIMIT = 300;

/**
 * objects: markerOf(wp) (made when missing), existingMarker(wp), circleLayerOf(wp) (made
 * when missing, null without circle), existingCircleLayer(wp), circleOf(wp) ({ radius,
 * style } or null), isPopupOpenFor(wp).
 */
export function createWaypointDisplay(objects) {
  const shown = new Set();
  const pending = new Set(); // shown from the end of this task on (silent additions)
  const pinned = new Set();
  const hovered = new Set();
  const dragged = new Set();
  let onCanvas = false;
  let layer = null;
  let list = null; // the shown waypoints as an array, made again after a change

  const source = {
    list: () => (list ||= [...shown]),
    iconShown: (wp) => !pinned.has(wp),
    circleOf: (wp) => objects.circleOf(wp),
  };

  // Dragging follows the lock of this moment, also for a marker made or shown long ago.
  function putMarker(wp) {
    const m = objects.markerOf(wp);
    const draggable = !store.objectsLocked;
    m.options.draggable = draggable;
    if (m.dragging) draggable ? m.dragging.enable() : m.dragging.disable();
    const map = store.map;
    if (map && !map.hasLayer(m)) m.addTo(map);
  }

  function putCircle(wp) {
    const c = objects.circleLayerOf(wp);
    const map = store.map;
    if (c && map && !map.hasLayer(c)) c.addTo(map);
  }

  function takeMarker(wp) {
    objects.existingMarker(wp)?.remove();
  }

  function takeCircle(wp) {
    objects.existingCircleLayer(wp)?.remove();
  }

  function ensureLayer() {
    if (!layer) {
      layer = createWaypointCanvasLayer(source, { renderer: geodataRenderer() });
      layer.on('mousemove mouseover', (e) => { if (e.target.hitWaypoint) pin(e.target.hitWaypoint, true); });
      // Reached only when no move came first (the marker takes everything after a move).
      layer.on('click', (e) => {
        const wp = e.target.hitWaypoint;
        if (wp) dispatchWaypointClick(store.currentMode, wp, e);
      });
      layer.on('contextmenu', (e) => {
        const wp = e.target.hitWaypoint;
        if (!wp) return;
        globalThis.L.DomEvent.preventDefault(e.originalEvent);
        dispatchWaypointContextMenu({ waypoint: wp, event: e.originalEvent, source: 'marker', index: store.waypoints.indexOf(wp) });
      });
    }
    const map = store.map;
    if (map && !map.hasLayer(layer)) layer.addTo(map);
    return layer;
  }

  function listChanged() {
    list = null;
    if (onCanvas && layer) layer.changed();
  }

  function toCanvas() {
    onCanvas = true;
    for (const wp of shown) {
      takeCircle(wp);
      if (!pinned.has(wp)) takeMarker(wp);
    }
    list = null;
    ensureLayer();
    layer.changed();
  }

  function toDom() {
    onCanvas = false;
    layer?.remove();
    for (const wp of shown) {
      putMarker(wp);
      putCircle(wp);
    }
  }

  function afterCountChange() {
    if (!onCanvas && shown.size > DOM_LIMIT) toCanvas();
    else if (onCanvas && shown.size <= DOM_LIMIT / 2) toDom();
    else listChanged();
  }

  function show(wp) {
    if (shown.has(wp)) {
      if (!onCanvas) putMarker(wp);
      return;
    }
    shown.add(wp);
    if (!onCanvas && shown.size <= DOM_LIMIT) {
      putMarker(wp);
      putCircle(wp);
      return;
    }
    afterCountChange();
  }

  function hideOne(wp) {
    if (pending.delete(wp)) return false;
    if (!shown.delete(wp)) return false;
    pinned.delete(wp);
    hovered.delete(wp);
    dragged.delete(wp);
    takeMarker(wp);
    takeCircle(wp);
    return true;
  }

  // Pinned: the waypoint has its DOM marker over the canvas (pointer over it, dragged,
  // popup open). Without the canvas every shown waypoint has its marker anyway.
  function pin(wp, byPointer = false) {
    if (byPointer) hovered.add(wp);
    if (!onCanvas || !shown.has(wp) || pinned.has(wp)) return;
    pinned.add(wp);
    putMarker(wp);
    layer?.redrawAround(wp);
  }

  function release(wp) {
    if (!onCanvas || !pinned.has(wp)) return;
    if (hovered.has(wp) || dragged.has(wp) || objects.isPopupOpenFor(wp)) return;
    pinned.delete(wp);
    takeMarker(wp);
    layer?.redrawAround(wp);
  }

  // A marker made or given a new icon under a still pointer never hears the pointer leave
  // (the browser did not see it enter), so each move over the map tells which hovered
  // waypoints the pointer has left: neither on their marker nor on their icon's canvas spot.
  function pointerMoved(event) {
    if (!hovered.size) return;
    const map = store.map;
    const under = onCanvas && layer && map && map.hasLayer(layer) ? layer.waypointAt(map.mouseEventToLayerPoint(event)) : null;
    for (const wp of hovered) {
      if (wp === under || objects.existingMarker(wp)?.getElement()?.contains(event.target)) continue;
      hovered.delete(wp);
      release(wp);
    }
  }

  function showMany(wps) {
    const fresh = [...new Set(wps)].filter((wp) => !shown.has(wp));
    // Past the limit the canvas draws them all: no DOM marker is made only to be taken away.
    const asDom = !onCanvas && shown.size + fresh.length <= DOM_LIMIT;
    for (const wp of fresh) {
      shown.add(wp);
      if (asDom) {
        putMarker(wp);
        putCircle(wp);
      }
    }
    afterCountChange();
  }

  function flushPending() {
    const wps = [...pending];
    pending.clear();
    showMany(wps);
  }

  return {
    isShown: (wp) => shown.has(wp) || pending.has(wp),
    state: () => ({
      shown: shown.size + pending.size, onCanvas, pinned: [...pinned].map((w) => w.name),
      drawing: pending.size > 0 || (onCanvas && !!layer && (layer.isDrawing() || redrawPending(layer._renderer))),
      domMarkers: [...shown].filter((w) => { const m = objects.existingMarker(w); return !!(m && store.map && store.map.hasLayer(m)); }).length,
    }),
    show,
    hide(wp) {
      if (hideOne(wp)) afterCountChange();
    },
    showMany,
    // Shown at the end of the current task: a file loader adding thousands one by one
    // then makes no DOM marker that the canvas would take away again at once.
    showSoon(wp) {
      if (shown.has(wp) || pending.has(wp)) return;
      if (!pending.size) queueMicrotask(flushPending);
      pending.add(wp);
    },
    hideMany(wps) {
      let any = false;
      for (const wp of wps) any = hideOne(wp) || any;
      if (any) afterCountChange();
    },
    // A field of the waypoint changed (icon, name, colour, position).
    changed(wp) {
      if (shown.has(wp) && onCanvas) listChanged();
    },
    // Its circle was made anew; `old` is the previous Leaflet circle, if one was made.
    circleChanged(wp, old) {
      old?.remove();
      if (!shown.has(wp)) return;
      if (onCanvas) listChanged();
      else putCircle(wp);
    },
    // Dragged: the canvas redraws its circle at the new place.
    moved(wp) {
      if (onCanvas && layer) layer.moveOne(wp);
    },
    // A press on the marker holds it until the button is let go: the pointer leaves the
    // icon before a drag starts moving it.
    pressed(wp) {
      dragged.add(wp);
      const up = () => setTimeout(() => {
        dragged.delete(wp);
        release(wp);
      }, 0);
      document.addEventListener('mouseup', up, { once: true, capture: true });
    },
    dragging(wp, on) {
      if (on) {
        dragged.add(wp);
        pin(wp);
      } else {
        dragged.delete(wp);
        release(wp);
      }
    },
    hover(wp, over) {
      if (over) hovered.add(wp);
      else {
        hovered.delete(wp);
        release(wp);
      }
    },
    pin: (wp) => pin(wp),
    release,
    init(map) {
      bus.on('lock-changed', () => { for (const wp of pinned) putMarker(wp); });
      map?.getContainer().addEventListener('mousemove', pointerMoved, { passive: true });
    },
  };
}
