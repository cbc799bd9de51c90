// The watch page: one WebSocket to the relay, whose text messages start with
// a letter saying what follows: "t" the stream's state, "a" the away text,
// "c" and "s" the latest camera and screen fragments. A fragment holds only
// glyphs, "&nbsp;" cells and "<br/>" row breaks; it is turned into plain
// text and shown as a text node, never parsed as markup.
'use strict';

(function () {
  const channel = decodeURIComponent(location.pathname.slice('/watch/'.length));
  const byId = (id) => document.getElementById(id);
  const stateLine = byId('state');
  const away = byId('away');
  const empty = byId('empty');
  const pictures = {
    c: { text: byId('camera'), panel: byId('camera-panel'), counter: 'cameraFrames' },
    s: { text: byId('screen'), panel: byId('screen-panel'), counter: 'screenFrames' },
  };
  const stateLabels = {
    waiting: 'waiting for the streamer',
    live: 'live',
    paused: 'paused',
    ended: 'the stream has ended',
    offline: 'the relay cannot be reached; reconnecting',
  };
  let retryDelay = 1000;

  function fragmentText(fragment) {
    return fragment.split('<br/>').join('\n').split('&nbsp;').join('\u00a0');
  }

  function showState(word) {
    stateLine.textContent = stateLabels[word] || word;
    document.body.dataset.state = word;
  }

  function showAway(text) {
    away.textContent = text;
    away.hidden = text === '';
  }

  function showPicture(picture, fragment) {
    picture.text.textContent = fragmentText(fragment);
    picture.panel.hidden = false;
    empty.hidden = true;
    // Counted for whoever needs to know that frames keep coming.
    const count = Number(document.body.dataset[picture.counter] || 0) + 1;
    document.body.dataset[picture.counter] = String(count);
  }

  function receive(message) {
    if (typeof message !== 'string' || message.length === 0) return;
    const kind = message[0];
    const rest = message.slice(1);
    if (kind === 't') showState(rest);
    else if (kind === 'a') showAway(rest);
    else if (pictures[kind]) showPicture(pictures[kind], rest);
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(scheme + '//' + location.host + '/live/' + encodeURIComponent(channel));
    socket.onopen = () => { retryDelay = 1000; };
    socket.onmessage = (event) => receive(event.data);
    socket.onclose = () => {
      showState('offline');
      setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 10000);
    };
  }

  document.title = channel + ' · Sorrel';
  byId('channel').textContent = channel;
  connect();
})();
