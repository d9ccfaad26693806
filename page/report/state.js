// The open report and the view objects made from it; one report at a time.
export const rr = {
  // the RaceReport on show, or null
  data: null,
  // map objects the report added (line pieces, stop markers, КП labels, missed-КП labels)
  overlays: [],
  chartSpeed: null,
  chartSeg: null,
  cursorMarker: null,
  resizeInited: false,
};
