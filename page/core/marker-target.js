// Whether a map event came from a marker's icon. A double click on a waypoint is two clicks
// on it (a marker without a double-click handler of its own lets Leaflet pass the double
// click on to the map): only a double click on the map itself ends a drawing.
export const onLeafletMarker = (e) => !!e?.originalEvent?.target?.closest?.('.leaflet-marker-icon');
