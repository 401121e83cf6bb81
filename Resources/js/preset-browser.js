// Preset strip hooks, save dialog and preset browser.
'use strict';

Object.assign(OstrelParams, {
  // ---------- Preset browser (preset strip hooks, save dialog, browser) ----------
  // Hooks the panel calls when present: showPresetModal(), openSaveDialog(), _setupSaveDialog(),
  // closeSaveDialog() and closePresetModal() (each returns true when it closed something),
  // _setPresetDisplay(name).

  // The stars are kept by the plug-in beside the user presets, so that every
  // window, instance and host shows the same ones: the page holds the list the
  // plug-in last sent, changes it at once on a click and tells the plug-in.
  _favoritesMemory: [],
  // Where an older page kept its stars, in the web view's own storage.
  _legacyFavoritesKey: 'ostrel_kdv7_favorites',
  _legacyFavoritesChecked: false,
  _presetModalKeyHandler: null,
  _presetModalTimers: [],
  _resetConfirmTimer: null,

  // A list entry is a name string or an object with "name"; anything else
  // (null, arrays, nested objects) reads as no name and is left out of every list.
  _presetEntryName(p) {
    const n = p && typeof p === 'object' && !Array.isArray(p) ? p.name : p;
    if (typeof n === 'string') return n;
    return typeof n === 'number' && Number.isFinite(n) ? String(n) : '';
  },

  _presetEntryCategory(p) {
    const c = p && typeof p === 'object' ? p.category : null;
    return typeof c === 'string' && c !== '' ? c : 'Factory';
  },

  // Factory entries with a usable name, as { name, category }.
  _factoryEntries() {
    const out = [];
    for (const p of Array.isArray(this.factoryPresets) ? this.factoryPresets : []) {
      const name = this._presetEntryName(p);
      if (name !== '') out.push({ name, category: this._presetEntryCategory(p) });
    }
    return out;
  },

  _factoryNames() { return this._factoryEntries().map((e) => e.name); },

  _userNames() {
    const list = Array.isArray(this.userPresets) ? this.userPresets : [];
    return list.map((n) => this._presetEntryName(n)).filter((n) => n !== '');
  },

  _allPresetNames() { return this._factoryNames().concat(this._userNames()); },

  _setPresetDisplay(name) {
    const text = name == null ? '' : String(name);
    const el = document.getElementById('presetName');
    if (el) { el.textContent = text; el.title = text; }
    const btn = document.getElementById('presetSelector');
    if (btn) btn.setAttribute('aria-label', 'Preset browser, currently ' + text + (this.presetModified ? ' (modified)' : ''));
  },

  // Back to the stored values of the preset shown; the plug-in clears the mark when they arrive.
  revertPreset() {
    this._emit('loadPreset', { action: 'revert' });
  },

  _updateRevertButton() {
    const btn = document.getElementById('preset-revert-btn');
    if (btn) btn.hidden = !this.presetModified;
  },

  loadPreset(name, isUser) {
    this._emit('loadPreset', { action: isUser ? 'loadUser' : 'loadFactory', name });
    this.currentPreset = name;
    this.currentPresetType = isUser ? 'user' : 'factory';
    this._setPresetDisplay(name);
  },

  savePreset(name) {
    this._emit('loadPreset', { action: 'saveUser', name });
    const users = this._userNames();
    if (!users.includes(name)) this.userPresets = users.concat([name]);
    this.currentPreset = name;
    this.currentPresetType = 'user';
    this._setPresetDisplay(name);
  },

  deletePreset(name) {
    this._emit('loadPreset', { action: 'deleteUser', name });
    this.userPresets = this._userNames().filter((n) => n !== name);
    const factory = this._factoryNames();
    if (name === this.currentPreset && factory.length > 0) this.loadPreset(factory[0], false);
  },

  // The plug-in's list, sent when the page is ready and after every change.
  setFavorites(list) {
    const names = Array.isArray(list) ? list.filter((n) => typeof n === 'string' && n !== '') : [];
    const changed = names.length !== this._favoritesMemory.length || names.some((n, i) => n !== this._favoritesMemory[i]);
    this._favoritesMemory = names;
    this._importLegacyFavorites();
    if (changed && document.getElementById('preset-load-modal')) this.showPresetModal();
  },

  // Stars an older page kept in the web view's storage go to the plug-in once,
  // and are then dropped from that storage.
  _importLegacyFavorites() {
    if (this._legacyFavoritesChecked) return;
    this._legacyFavoritesChecked = true;
    try {
      const raw = window.localStorage.getItem(this._legacyFavoritesKey);
      if (raw === null) return;
      let names = [];
      try {
        const parsed = JSON.parse(raw);
        if (Array.isArray(parsed)) names = parsed.filter((n) => typeof n === 'string' && n !== '');
      } catch (_) { /* unreadable: nothing to keep */ }
      if (names.length > 0) {
        for (const n of names) if (!this._favoritesMemory.includes(n)) this._favoritesMemory.push(n);
        this._emit('importFavorites', { names });
      }
      window.localStorage.removeItem(this._legacyFavoritesKey);
    } catch (_) { /* no storage: nothing to import */ }
  },

  _getFavorites() { return this._favoritesMemory.slice(); },

  _toggleFavorite(name) {
    const favs = this._getFavorites();
    const i = favs.indexOf(name);
    if (i >= 0) favs.splice(i, 1); else favs.push(name);
    this._favoritesMemory = favs;
    this._emit('setFavorite', { name, favorite: i < 0 });
    return i < 0;
  },

  // A user preset may share its name with a factory preset (saving under a factory
  // name adds one beside it), so each entry keeps its own kind: matching by name
  // alone would step onto the wrong one and then stay stuck on that name.
  _stepPreset(delta) {
    const entries = this._factoryNames().map((name) => ({ name, isUser: false }))
      .concat(this._userNames().map((name) => ({ name, isUser: true })));
    if (entries.length === 0) return;
    const isUser = this.currentPresetType === 'user';
    let pos = entries.findIndex((e) => e.name === this.currentPreset && e.isUser === isUser);
    if (pos < 0) pos = entries.findIndex((e) => e.name === this.currentPreset);
    // From no preset (a new instance), back is the last entry and forward the first.
    if (pos < 0 && delta < 0) pos = 0;
    const next = entries[(pos + delta + entries.length) % entries.length];
    this.loadPreset(next.name, next.isUser);
  },

  loadPrevPreset() { this._stepPreset(-1); },

  loadNextPreset() { this._stepPreset(1); },

  // ---- save dialog ----

  _setupSaveDialog() {
    const modal = document.getElementById('saveModal');
    const field = document.getElementById('presetNameInput');
    if (!modal || !field) return;
    const save = () => {
      const name = field.value.trim();
      if (name === '') return;
      this.savePreset(name);
      this.closeSaveDialog();
    };
    const byId = (id) => document.getElementById(id);
    if (byId('modalSave')) byId('modalSave').addEventListener('click', save);
    if (byId('modalCancel')) byId('modalCancel').addEventListener('click', () => this.closeSaveDialog());
    if (byId('saveModalClose')) byId('saveModalClose').addEventListener('click', () => this.closeSaveDialog());
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); save(); }
      else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); this.closeSaveDialog(); }
    });
    modal.addEventListener('click', (e) => { if (e.target === modal) this.closeSaveDialog(); });
  },

  openSaveDialog() {
    const modal = document.getElementById('saveModal');
    const field = document.getElementById('presetNameInput');
    if (!modal || !field) return;
    // Both share one layer; the browser, added later, would cover the dialog.
    this.closePresetModal();
    modal.classList.add('active');
    modal.setAttribute('aria-hidden', 'false');
    field.value = '';
    field.focus();
  },

  closeSaveDialog() {
    const modal = document.getElementById('saveModal');
    if (!modal || !modal.classList.contains('active')) return false;
    modal.classList.remove('active');
    modal.setAttribute('aria-hidden', 'true');
    if (modal.contains(document.activeElement)) document.activeElement.blur();
    return true;
  },

  // ---- browser ----

  _el(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  },

  _presetRow(name, isUser, favs) {
    const row = this._el('div', 'preset-row' + (isUser ? ' user-preset' : ''));
    row.dataset.name = name;
    if (isUser) row.dataset.user = '1';
    row.tabIndex = 0;
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', 'false');
    const star = this._el('button', 'preset-star' + (favs.includes(name) ? ' lit' : ''), '\u2605');
    star.type = 'button';
    star.title = 'Toggle favorite';
    star.dataset.name = name;
    star.dataset.action = 'star';
    star.setAttribute('aria-label', 'Toggle favorite');
    star.setAttribute('aria-pressed', favs.includes(name) ? 'true' : 'false');
    row.appendChild(star);
    const label = this._el('span', 'preset-row-name', name);
    label.title = name;
    row.appendChild(label);
    if (isUser) {
      const rename = this._el('button', 'preset-row-btn preset-rename', '\u270E');
      rename.type = 'button';
      rename.title = 'Rename preset';
      rename.dataset.name = name;
      rename.dataset.action = 'rename';
      rename.setAttribute('aria-label', 'Rename preset');
      const del = this._el('button', 'preset-row-btn preset-delete', '\u00D7');
      del.type = 'button';
      del.title = 'Delete preset';
      del.dataset.name = name;
      del.dataset.action = 'delete';
      del.setAttribute('aria-label', 'Delete preset');
      row.append(rename, del);
    }
    return row;
  },

  _presetSection(title, className) {
    const section = this._el('div', 'preset-section' + (className ? ' ' + className : ''));
    section.appendChild(this._el('div', 'preset-section-header', title));
    const list = this._el('div', 'preset-list');
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', title);
    section.appendChild(list);
    return { section, list };
  },

  _buildPresetModal() {
    const factory = this._factoryNames();
    const users = this._userNames();
    const all = new Set(factory.concat(users));
    const favs = this._getFavorites();

    const modal = this._el('div', 'modal-backdrop active');
    modal.id = 'preset-load-modal';
    modal.setAttribute('role', 'dialog');
    modal.setAttribute('aria-modal', 'true');
    modal.setAttribute('aria-labelledby', 'preset-load-title');
    const box = this._el('div', 'modal-box preset-load-box');
    modal.appendChild(box);

    const header = this._el('div', 'preset-load-header');
    const title = this._el('h2', '', 'Load Preset');
    title.id = 'preset-load-title';
    const close = this._el('button', 'modal-close', '\u00D7');
    close.type = 'button';
    close.id = 'preset-load-close';
    close.setAttribute('aria-label', 'Close');
    const revert = this._el('button', 'preset-revert-btn', 'Revert to Preset');
    revert.type = 'button';
    revert.id = 'preset-revert-btn';
    revert.title = 'Back to the stored values of ' + this.currentPreset;
    revert.setAttribute('aria-label', 'Revert to the preset');
    revert.hidden = !this.presetModified;
    header.append(title, revert, close);

    const nav = this._el('div', 'preset-nav');
    const prev = this._el('button', 'preset-nav-btn', '\u25C0');
    prev.type = 'button';
    prev.id = 'preset-modal-prev';
    prev.title = 'Previous preset';
    prev.setAttribute('aria-label', 'Previous preset');
    const search = this._el('input', 'preset-text-field preset-search');
    search.id = 'preset-search';
    search.type = 'text';
    search.placeholder = 'Search presets...';
    search.autocomplete = 'off';
    search.spellcheck = false;
    search.setAttribute('aria-label', 'Search presets');
    const next = this._el('button', 'preset-nav-btn', '\u25B6');
    next.type = 'button';
    next.id = 'preset-modal-next';
    next.title = 'Next preset';
    next.setAttribute('aria-label', 'Next preset');
    nav.append(prev, search, next);

    const body = this._el('div', 'preset-modal-body');
    body.id = 'preset-modal-body';
    if (factory.length === 0 && users.length === 0) {
      body.appendChild(this._el('div', 'preset-empty', 'No presets available'));
    } else {
      const shownFavs = [];
      for (const n of favs) if (all.has(n) && !shownFavs.includes(n)) shownFavs.push(n);
      if (shownFavs.length > 0) {
        const { section, list } = this._presetSection('\u2605 Favorites', 'preset-section-favorites');
        for (const n of shownFavs) list.appendChild(this._presetRow(n, users.includes(n), favs));
        body.appendChild(section);
      }
      const mine = this._presetSection('My Presets', 'preset-section-user');
      if (users.length === 0) {
        const hint = this._el('div', 'preset-hint', 'No saved presets yet \u2014 dial in a sound and hit ');
        hint.appendChild(this._el('span', 'keycap', '+'));
        hint.appendChild(document.createTextNode(' in the corner to save it here.'));
        mine.list.appendChild(hint);
      } else {
        for (const n of users) mine.list.appendChild(this._presetRow(n, true, favs));
      }
      body.appendChild(mine.section);
      const categories = new Map();
      for (const { name, category } of this._factoryEntries()) {
        if (!categories.has(category)) categories.set(category, []);
        categories.get(category).push(name);
      }
      for (const [cat, names] of categories) {
        const { section, list } = this._presetSection(cat, 'preset-section-factory');
        for (const n of names) list.appendChild(this._presetRow(n, false, favs));
        body.appendChild(section);
      }
    }
    box.append(header, nav, body);

    if (users.length > 0) {
      const footer = this._el('div', 'preset-load-footer');
      const reset = this._el('button', 'preset-reset-btn', 'Reset User Presets');
      reset.type = 'button';
      reset.id = 'preset-reset-btn';
      reset.setAttribute('aria-label', 'Reset all user presets');
      footer.appendChild(reset);
      box.appendChild(footer);
    }
    return modal;
  },

  showPresetModal() {
    this.closePresetModal();
    const modal = this._buildPresetModal();
    document.body.appendChild(modal);
    this._callOptional('trapFocusIn', modal);
    const body = modal.querySelector('#preset-modal-body');
    const search = modal.querySelector('#preset-search');

    this.updateModalSelection(modal, false);
    this._presetModalTimers.push(setTimeout(() => {
      const row = this._homeRowOf(modal, this.currentPreset);
      if (row && body) body.scrollTop = row.offsetTop - (body.clientHeight - row.offsetHeight) / 2;
    }, 50));
    this._presetModalTimers.push(setTimeout(() => { if (search) search.focus(); }, 100));

    const rebuild = () => this.showPresetModal();
    const loadRow = (row) => {
      if (!row) return;
      this.loadPreset(row.dataset.name, row.dataset.user === '1');
      this.closePresetModal();
    };

    modal.addEventListener('click', (e) => {
      if (e.target === modal) { this.closePresetModal(); return; }
      const button = e.target.closest('button');
      if (button && modal.contains(button)) {
        const name = button.dataset.name;
        switch (button.dataset.action || button.id) {
          case 'star':
            this._toggleFavorite(name);
            rebuild();
            break;
          case 'rename':
            this._startRename(modal, button.closest('.preset-row'));
            break;
          case 'delete':
            this.deletePreset(name);
            rebuild();
            break;
          case 'preset-load-close': this.closePresetModal(); break;
          case 'preset-modal-prev': this.loadPrevPreset(); this.updateModalSelection(modal); break;
          case 'preset-modal-next': this.loadNextPreset(); this.updateModalSelection(modal); break;
          case 'preset-reset-btn': this._onResetClick(button); break;
          case 'preset-revert-btn': this.revertPreset(); this.closePresetModal(); break;
          default: break;
        }
        return;
      }
      const row = e.target.closest('.preset-row');
      if (row && !row.classList.contains('renaming')) loadRow(row);
    });
    modal.addEventListener('keydown', (e) => {
      const row = e.target.closest && e.target.closest('.preset-row');
      if (row && e.target === row && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); loadRow(row); return; }
      // Up and down walk the rows the search left visible; up from the first row returns to the search.
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      if (!row && e.target !== search) return;
      const rows = Array.from(modal.querySelectorAll('.preset-row')).filter((r) => !r.hidden && !r.closest('[hidden]'));
      const i = row ? rows.indexOf(row) : -1;
      const target = e.key === 'ArrowDown' ? rows[i + 1] : (i > 0 ? rows[i - 1] : search);
      e.preventDefault();
      if (target) { target.focus(); if (target !== search) target.scrollIntoView({ block: 'nearest' }); }
    });
    if (search) {
      search.addEventListener('input', () => this.filterPresetsInModal(modal, search.value));
      search.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        loadRow(Array.from(modal.querySelectorAll('.preset-row')).find((r) => !r.hidden));
      });
    }

    this._presetModalKeyHandler = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        this.closePresetModal();
        return;
      }
      if (document.activeElement === search) return;
      const back = e.key === 'ArrowLeft' || e.key === '[';
      const forward = e.key === 'ArrowRight' || e.key === ']';
      if (!back && !forward) return;
      e.preventDefault();
      if (back) this.loadPrevPreset(); else this.loadNextPreset();
      this.updateModalSelection(modal);
    };
    document.addEventListener('keydown', this._presetModalKeyHandler);
  },

  closePresetModal() {
    const modal = document.getElementById('preset-load-modal');
    if (this._presetModalKeyHandler) document.removeEventListener('keydown', this._presetModalKeyHandler);
    this._presetModalKeyHandler = null;
    this._presetModalTimers.forEach(clearTimeout);
    this._presetModalTimers = [];
    clearTimeout(this._resetConfirmTimer);
    this._resetConfirmTimer = null;
    if (!modal) return false;
    const hadFocus = modal.contains(document.activeElement);
    modal.remove();
    if (hadFocus) {
      const btn = document.getElementById('presetSelector');
      if (btn) btn.focus({ preventScroll: true });
    }
    return true;
  },

  // The row of a name in its own section; a favourite's copy only when there is no other.
  _homeRowOf(modal, name) {
    if (!name) return null;
    const rows = Array.from(modal.querySelectorAll('.preset-row')).filter((r) => r.dataset.name === name);
    return rows.find((r) => !r.closest('.preset-section-favorites')) || rows[0] || null;
  },

  updateModalSelection(modal, smooth = true) {
    if (!modal) return;
    for (const r of modal.querySelectorAll('.preset-row.selected')) {
      r.classList.remove('selected');
      r.setAttribute('aria-selected', 'false');
    }
    if (!this.currentPreset) return;
    for (const r of modal.querySelectorAll('.preset-row')) {
      if (r.dataset.name !== this.currentPreset) continue;
      r.classList.add('selected');
      r.setAttribute('aria-selected', 'true');
    }
    const row = this._homeRowOf(modal, this.currentPreset);
    if (row && smooth) row.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  },

  filterPresetsInModal(modal, term) {
    if (!modal) return;
    const typed = term == null ? '' : String(term);
    const needle = typed.trim().toLowerCase();
    let anyVisible = false;
    for (const section of modal.querySelectorAll('.preset-section')) {
      let visible = 0;
      for (const row of section.querySelectorAll('.preset-row')) {
        const show = needle === '' || row.dataset.name.toLowerCase().includes(needle);
        row.hidden = !show;
        if (show) visible++;
      }
      section.hidden = needle !== '' && visible === 0;
      if (visible > 0) anyVisible = true;
    }
    const body = modal.querySelector('#preset-modal-body');
    let line = modal.querySelector('.preset-no-match');
    if (needle !== '' && !anyVisible) {
      if (!line && body) {
        line = this._el('div', 'preset-no-match');
        body.appendChild(line);
      }
      if (line) line.textContent = 'No presets match "' + typed + '"';
    } else if (line) {
      line.remove();
    }
  },

  _startRename(modal, row) {
    if (!row || row.classList.contains('renaming')) return;
    const oldName = row.dataset.name;
    const label = row.querySelector('.preset-row-name');
    const field = this._el('input', 'preset-text-field preset-rename-input');
    field.type = 'text';
    field.maxLength = 50;
    field.value = oldName;
    field.spellcheck = false;
    field.setAttribute('aria-label', 'New name');
    row.classList.add('renaming');
    if (label) label.replaceWith(field); else row.appendChild(field);
    let done = false;
    const finish = (commit) => {
      if (done) return;
      done = true;
      if (commit) this._renameUserPreset(oldName, field.value);
      this.showPresetModal();
    };
    field.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') { e.preventDefault(); finish(true); }
      else if (e.key === 'Escape') { e.preventDefault(); finish(false); }
    });
    field.addEventListener('click', (e) => e.stopPropagation());
    field.addEventListener('blur', () => finish(true));
    field.focus();
    field.select();
  },

  _renameUserPreset(oldName, typed) {
    const newName = String(typed).trim();
    if (newName === '' || newName === oldName) return false;
    // The native side refuses a name already in use; refusing here too keeps the
    // star of the preset that would otherwise be renamed onto another one.
    if (this._allPresetNames().includes(newName)) return false;
    this._emit('renameUserPreset', { oldName, newName });
    this.userPresets = this._userNames().map((n) => (n === oldName ? newName : n));
    // The plug-in moves the star itself; the page shows it moved already.
    const favs = this._getFavorites();
    if (favs.includes(oldName)) {
      this._favoritesMemory = favs.filter((n) => n !== newName).map((n) => (n === oldName ? newName : n));
    }
    if (oldName === this.currentPreset) this._setPresetDisplay(newName);
    return true;
  },

  _onResetClick(button) {
    if (this._resetConfirmTimer === null) {
      button.textContent = 'Click again to confirm';
      button.classList.add('confirming');
      this._resetConfirmTimer = setTimeout(() => {
        this._resetConfirmTimer = null;
        button.textContent = 'Reset User Presets';
        button.classList.remove('confirming');
      }, 4000);
      return;
    }
    clearTimeout(this._resetConfirmTimer);
    this._resetConfirmTimer = null;
    this._emit('loadPreset', { action: 'resetUser' });
    this.userPresets = [];
    this.closePresetModal();
  },
});
