// Runs last: every part of the page object is in place.
'use strict';

window.OstrelParams = OstrelParams;
window.KnobController = KnobController;

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', () => OstrelParams.init());
} else {
  OstrelParams.init();
}
