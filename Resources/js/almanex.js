// Almanex: the in-panel encyclopedia. Reads /almanex/content.json once and
// renders it into the overlay markup that the page carries; talks to nothing
// native.
(function () {
  'use strict';

  const CONTENT_URL = '/almanex/content.json';
  const DEFAULT_ICON = '◇';
  const DIFFICULTIES = ['beginner', 'intermediate', 'advanced'];

  const emptyContent = () => ({ categories: [], entries: {} });

  // Titles are plain text that may carry character entities. Parsing inside a
  // textarea decodes the entities while leaving any tags as literal text.
  const entityDecoder = document.createElement('textarea');
  function plainText(value) {
    if (value === undefined || value === null) return '';
    entityDecoder.innerHTML = String(value);
    return entityDecoder.value;
  }

  // Content is trusted and compiled into the plug-in; its inline markup
  // (strong, em, wiki-link spans) goes in as markup.
  function markup(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  const Almanex = {
    content: emptyContent(),
    currentEntry: null,
    isOpen: false,
    _eventsBound: false,
    _returnFocus: null,

    async init() {
      await this.loadContent();
      this.bindEvents();
      this.buildSidebar();
    },

    async loadContent() {
      let doc = null;
      try {
        const response = await fetch(CONTENT_URL, { cache: 'no-store' });
        if (response.ok) doc = JSON.parse(await response.text());
      } catch (e) {
        doc = null;
      }
      const content = emptyContent();
      if (isPlainObject(doc)) {
        if (Array.isArray(doc.categories)) content.categories = doc.categories.filter(isPlainObject);
        if (isPlainObject(doc.entries)) {
          for (const [id, entry] of Object.entries(doc.entries)) {
            if (isPlainObject(entry)) content.entries[id] = entry;
          }
        }
        if (isPlainObject(doc.meta)) content.meta = doc.meta;
      }
      this.content = content;
      return content;
    },

    _modal() { return document.getElementById('almanex-modal'); },
    _pane() { return document.getElementById('almanex-content'); },
    _sidebar() { return document.getElementById('almanex-sidebar'); },

    _hasEntry(id) {
      return typeof id === 'string' && id !== ''
        && Object.prototype.hasOwnProperty.call(this.content.entries, id);
    },

    _category(id) {
      return this.content.categories.find((c) => c.id === id) || null;
    },

    bindEvents() {
      if (this._eventsBound) return;
      this._eventsBound = true;

      const button = document.getElementById('almanexBtn');
      if (button) {
        button.addEventListener('click', () => {
          this.open(this._hasEntry('home') ? 'home' : undefined);
        });
      }

      const closeBtn = document.getElementById('almanex-close');
      if (closeBtn) closeBtn.addEventListener('click', () => this.close());

      const modal = this._modal();
      if (modal) {
        modal.addEventListener('click', (e) => {
          if (e.target === modal) this.close();
        });
      }

      const search = document.getElementById('almanex-search-input');
      if (search) search.addEventListener('input', () => this.search(search.value));

      // Capture on window so Escape closes the topmost layer (this one) before
      // the page's own Escape handling sees the key.
      window.addEventListener('keydown', (e) => {
        if (!this.isOpen || e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        this.close();
      }, true);

      // Bubble phase on document, so the dialogs' own link handlers, which stop
      // the click, still get it first.
      document.addEventListener('click', (e) => this._onDocumentClick(e));

      const pane = this._pane();
      if (pane) {
        pane.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' && e.key !== ' ') return;
          const link = e.target instanceof Element ? e.target.closest('.wiki-link[data-wiki]') : null;
          if (!link || !this._hasEntry(link.getAttribute('data-wiki'))) return;
          e.preventDefault();
          e.stopPropagation();
          this.showEntry(link.getAttribute('data-wiki'));
          pane.focus({ preventScroll: true });
        });
      }
    },

    _onDocumentClick(e) {
      const start = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
      const link = start ? start.closest('[data-wiki]') : null;
      if (!link) return;
      const id = link.getAttribute('data-wiki');
      if (!this._hasEntry(id)) return;
      const params = window.OstrelParams;
      if (params && typeof params.closeSelectModal === 'function') params.closeSelectModal();
      if (params && typeof params.closeContextMenu === 'function') params.closeContextMenu();
      this.open(id);
      e.preventDefault();
      e.stopPropagation();
    },

    buildSidebar() {
      const sidebar = this._sidebar();
      if (!sidebar) return;
      sidebar.textContent = '';
      const entries = Object.entries(this.content.entries);
      for (const category of this.content.categories) {
        const members = entries.filter(([, entry]) => entry.category === category.id);
        if (members.length === 0) continue;

        const block = el('div', 'almanex-category');
        block.dataset.category = String(category.id);
        const itemsId = 'almanex-items-' + String(category.id).replace(/[^A-Za-z0-9_-]/g, '_');

        const header = el('button', 'almanex-category-header');
        header.type = 'button';
        header.setAttribute('aria-expanded', 'false');
        header.setAttribute('aria-controls', itemsId);
        header.append(
          el('span', 'almanex-category-icon', plainText(category.icon || DEFAULT_ICON)),
          el('span', 'almanex-category-name', plainText(category.name)),
        );
        header.addEventListener('click', () => this._setExpanded(block, !block.classList.contains('expanded')));

        const items = el('div', 'almanex-category-items');
        items.id = itemsId;
        for (const [id, entry] of members) {
          const link = el('button', 'almanex-entry-link', plainText(entry.title));
          link.type = 'button';
          link.dataset.entry = id;
          link.addEventListener('click', () => this.showEntry(id));
          items.appendChild(link);
        }

        block.append(header, items);
        sidebar.appendChild(block);
      }
      if (this.currentEntry) this._markActive(this.currentEntry);
    },

    _setExpanded(block, expanded) {
      block.classList.toggle('expanded', expanded);
      const header = block.querySelector('.almanex-category-header');
      if (header) header.setAttribute('aria-expanded', expanded ? 'true' : 'false');
    },

    _markActive(id) {
      const sidebar = this._sidebar();
      if (!sidebar) return;
      for (const link of sidebar.querySelectorAll('.almanex-entry-link')) {
        const active = link.dataset.entry === id;
        link.classList.toggle('active', active);
        if (active) link.setAttribute('aria-current', 'page');
        else link.removeAttribute('aria-current');
      }
      const entry = this.content.entries[id];
      if (!entry) return;
      for (const block of sidebar.querySelectorAll('.almanex-category')) {
        if (block.dataset.category === String(entry.category)) this._setExpanded(block, true);
      }
    },

    open(entryId) {
      const modal = this._modal();
      if (modal) {
        if (!this.isOpen) {
          const focused = document.activeElement;
          this._returnFocus = focused && focused !== document.body && !modal.contains(focused) ? focused : null;
        }
        modal.classList.add('active');
        modal.setAttribute('aria-hidden', 'false');
      }
      this.isOpen = true;
      if (entryId !== undefined && entryId !== null) this.showEntry(entryId);
      // Move the keyboard into the dialog so its focus trap has something to hold;
      // the article pane takes it, so the arrow keys scroll what is being read.
      const pane = this._pane();
      if (modal && pane && !modal.contains(document.activeElement)) pane.focus({ preventScroll: true });
    },

    close() {
      const modal = this._modal();
      if (modal) {
        modal.classList.remove('active');
        modal.setAttribute('aria-hidden', 'true');
      }
      const wasOpen = this.isOpen;
      this.isOpen = false;
      const back = this._returnFocus;
      this._returnFocus = null;
      if (wasOpen && back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
    },

    showEntry(id) {
      if (!this._hasEntry(id)) return;
      const entry = this.content.entries[id];
      this.currentEntry = id;
      this._markActive(id);

      const pane = this._pane();
      if (!pane) return;
      const article = el('article', 'almanex-article');
      article.dataset.entry = id;

      const meta = el('div', 'almanex-meta');
      const category = this._category(entry.category);
      meta.appendChild(el('span', 'almanex-meta-category',
        category ? plainText(category.name) : plainText(entry.category)));
      if (DIFFICULTIES.includes(entry.difficulty)) {
        meta.appendChild(el('span', 'almanex-badge almanex-badge-' + entry.difficulty, entry.difficulty));
      }
      article.appendChild(meta);

      const title = el('h1', 'almanex-title', plainText(entry.title));
      title.id = 'almanex-article-title';
      article.appendChild(title);

      if (entry.brief !== undefined && entry.brief !== null && entry.brief !== '') {
        const brief = el('p', 'almanex-brief');
        brief.innerHTML = markup(entry.brief);
        article.appendChild(brief);
      }

      const body = el('div', 'almanex-article-body');
      for (const block of Array.isArray(entry.content) ? entry.content : []) {
        const node = this._renderBlock(block);
        if (node) body.appendChild(node);
      }
      article.appendChild(body);

      const related = (Array.isArray(entry.related) ? entry.related : []).filter((rid) => this._hasEntry(rid));
      if (Array.isArray(entry.related) && entry.related.length > 0) {
        const section = el('section', 'almanex-related');
        section.appendChild(el('h2', 'almanex-related-title', 'Related Topics'));
        const chips = el('div', 'almanex-related-chips');
        for (const rid of related) {
          const chip = el('button', 'almanex-chip', plainText(this.content.entries[rid].title));
          chip.type = 'button';
          chip.dataset.entry = rid;
          chip.addEventListener('click', () => this.showEntry(rid));
          chips.appendChild(chip);
        }
        section.appendChild(chips);
        article.appendChild(section);
      }

      // Inline links are spans; make them reachable and operable from the keyboard.
      for (const link of article.querySelectorAll('.wiki-link[data-wiki]')) {
        link.setAttribute('role', 'link');
        link.tabIndex = 0;
      }

      pane.textContent = '';
      pane.appendChild(article);
      pane.scrollTop = 0;
    },

    _renderBlock(block) {
      if (!isPlainObject(block)) return null;
      switch (block.type) {
        case 'paragraph': {
          const p = el('p', 'almanex-paragraph');
          p.innerHTML = markup(block.text);
          return p;
        }
        case 'heading': {
          const h = el('h2', 'almanex-heading');
          h.innerHTML = markup(block.text);
          return h;
        }
        case 'list': {
          const ul = el('ul', 'almanex-list');
          for (const item of Array.isArray(block.items) ? block.items : []) {
            const li = document.createElement('li');
            li.innerHTML = markup(item);
            ul.appendChild(li);
          }
          return ul;
        }
        case 'tip':
        case 'warning': {
          const box = el('div', 'almanex-' + block.type);
          const p = document.createElement('p');
          p.innerHTML = markup(block.text);
          box.appendChild(p);
          return box;
        }
        case 'spec': {
          const dl = el('dl', 'almanex-deflist');
          for (const item of Array.isArray(block.items) ? block.items : []) {
            if (!isPlainObject(item)) continue;
            const dt = el('dt');
            dt.innerHTML = markup(item.label);
            const dd = el('dd');
            dd.innerHTML = markup(item.value);
            dl.append(dt, dd);
          }
          return dl;
        }
        default:
          return null;
      }
    },

    search(text) {
      const sidebar = this._sidebar();
      if (!sidebar) return;
      const query = String(text === undefined || text === null ? '' : text).toLowerCase().trim();
      const links = sidebar.querySelectorAll('.almanex-entry-link');
      const blocks = sidebar.querySelectorAll('.almanex-category');
      if (query === '') {
        for (const link of links) link.hidden = false;
        for (const block of blocks) block.hidden = false;
        return;
      }
      for (const link of links) {
        const entry = this.content.entries[link.dataset.entry] || {};
        const title = plainText(entry.title).toLowerCase();
        const brief = markup(entry.brief).toLowerCase();
        link.hidden = !(title.includes(query) || brief.includes(query));
      }
      for (const block of blocks) {
        const anyVisible = Array.from(block.querySelectorAll('.almanex-entry-link')).some((l) => !l.hidden);
        block.hidden = !anyVisible;
        if (anyVisible) this._setExpanded(block, true);
      }
    },
  };

  window.Almanex = Almanex;

  // Settles once the content is loaded (or given up on) and the viewer is wired.
  Almanex.ready = new Promise((resolve) => {
    const start = () => { Almanex.init().then(resolve, resolve); };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  });
})();
