// The standalone app's own commands and messages. A host's window has neither: only the app sends
// them, its commands once (they join the brand's menu) and a notice whenever something needs the
// user (input muted against feedback, no audio device), with the actions that settle it.
'use strict';

Object.assign(OstrelParams, {
  appMenu: [],
  appNotice: null,

  _appEntries(list) {
    return (Array.isArray(list) ? list : [])
      .filter((e) => e && typeof e.action === 'string' && e.action !== '' && typeof e.label === 'string');
  },

  setAppMenu(items) { this.appMenu = this._appEntries(items); },

  setAppNotice(notice) {
    const valid = notice && typeof notice === 'object' && typeof notice.text === 'string' && notice.text !== '';
    this.appNotice = valid ? { text: notice.text, actions: this._appEntries(notice.actions) } : null;
    this._showAppNotice();
  },

  appAction(action) { this._emit('appAction', { action }); },

  // The brand's menu lists these after the window sizes.
  appMenuItems() {
    return this.appMenu.map((e) => ({ label: e.label, action: () => this.appAction(e.action) }));
  },

  _showAppNotice() {
    let bar = document.getElementById('appNotice');
    if (!this.appNotice) {
      if (bar) bar.hidden = true;
      return;
    }
    if (!bar) {
      const brand = document.getElementById('brandMark');
      if (!brand || !brand.parentNode) return;
      bar = document.createElement('div');
      bar.id = 'appNotice';
      bar.setAttribute('role', 'status');
      brand.after(bar);
    }
    bar.textContent = '';
    const text = document.createElement('span');
    text.className = 'app-notice-text';
    text.textContent = this.appNotice.text;
    bar.appendChild(text);
    for (const e of this.appNotice.actions) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'strip-btn app-notice-action';
      btn.dataset.action = e.action;
      btn.textContent = e.label;
      btn.addEventListener('click', () => this.appAction(e.action));
      bar.appendChild(btn);
    }
    bar.hidden = false;
  },
});
