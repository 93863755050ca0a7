// The probe's service worker. The test driver calls these functions over the
// DevTools protocol; each keeps to one native port at a time.
'use strict';

let port = null;
let inbox = [];        // messages from the host not yet taken
let waiter = null;     // resolves the pending next() call
let disconnected = null;  // the error text once the port has closed

function wake() {
  if (!waiter) return;
  if (inbox.length > 0) {
    const w = waiter;
    waiter = null;
    w({ message: inbox.shift() });
  } else if (disconnected !== null) {
    const w = waiter;
    waiter = null;
    w({ disconnected });
  }
}

self.openPort = (name) => {
  inbox = [];
  disconnected = null;
  port = chrome.runtime.connectNative(name);
  port.onMessage.addListener((m) => {
    inbox.push(m);
    wake();
  });
  port.onDisconnect.addListener(() => {
    const e = chrome.runtime.lastError;
    disconnected = e ? e.message : '';
    port = null;
    wake();
  });
  return true;
};

self.post = (message) => {
  if (!port) return false;
  port.postMessage(message);
  return true;
};

// The next message from the host, or how the port ended, or a timeout.
self.next = (ms) => new Promise((resolve) => {
  waiter = resolve;
  wake();
  setTimeout(() => {
    if (waiter === resolve) {
      waiter = null;
      resolve({ timeout: true });
    }
  }, ms);
});

// Like next(), but with the value member reduced to its length, for replies
// too large to carry back over the protocol comfortably.
self.nextSummary = async (ms) => {
  const r = await self.next(ms);
  if (r.message && typeof r.message.value === 'string') {
    const m = Object.assign({}, r.message);
    m.valueLength = m.value.length;
    m.valueIsAllA = /^a*$/.test(m.value);
    delete m.value;
    r.message = m;
  }
  return r;
};

self.postFiller = (command, tabId, length) =>
  self.post({ command, tabId, value: 'a'.repeat(length) });

self.closePort = () => {
  if (!port) return false;
  port.disconnect();
  port = null;
  return true;
};
