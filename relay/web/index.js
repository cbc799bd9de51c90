// The list of live channels, refreshed every two seconds. Every text goes in
// as a text node; channel names come from the relay but are never markup.
'use strict';

(function () {
  const statusLine = document.getElementById('status');
  const list = document.getElementById('channels');
  const stateLabels = { live: 'live', paused: 'paused' };

  function show(channels) {
    list.replaceChildren();
    for (const channel of channels) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      link.href = '/watch/' + encodeURIComponent(channel.name);
      link.textContent = channel.name;
      const detail = document.createElement('span');
      detail.className = 'detail';
      const watching = channel.viewers === 1 ? '1 viewer' : channel.viewers + ' viewers';
      detail.textContent = (stateLabels[channel.state] || channel.state) + ' · ' + watching;
      item.append(link, ' ', detail);
      list.append(item);
    }
    statusLine.textContent = channels.length === 0 ? 'Nobody is streaming right now.' : '';
    statusLine.hidden = channels.length !== 0;
  }

  async function refresh() {
    try {
      const response = await fetch('/api/channels', { cache: 'no-store' });
      if (!response.ok) throw new Error(response.statusText);
      const answer = await response.json();
      show(Array.isArray(answer.channels) ? answer.channels : []);
    } catch (failure) {
      statusLine.hidden = false;
      statusLine.textContent = 'The relay cannot be reached; trying again.';
    }
    setTimeout(refresh, 2000);
  }

  refresh();
})();
