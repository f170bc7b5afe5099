// The page side of ScriptMessageBridge. Called with its settings and a function that
// returns the QWebChannel constructor:
//   config = {object: <channel object name>, names: [<message names>], host: <text or null>}
// It gives the page `corvanta.postMessage(name, body)`. The channel tells C++ nothing
// about the sender, so messages are forwarded only from the main frame and, when a
// host is set, only from a page of exactly that host. Bodies travel as JSON.
(function (config, loadChannel) {
    'use strict';
    if (window.corvanta && typeof window.corvanta.postMessage === 'function')
        return;

    var isMainFrame = false;
    try {
        isMainFrame = window.top === window;
    } catch (e) {
        isMainFrame = false;
    }
    function senderAllowed() {
        return isMainFrame && (config.host === null || window.location.hostname === config.host);
    }

    var endpoint = null;
    var queue = [];

    function postMessage(name, body) {
        if (!senderAllowed() || typeof name !== 'string' || config.names.indexOf(name) < 0)
            return false;
        var copy;
        try {
            copy = JSON.parse(JSON.stringify(body === undefined ? null : body));
        } catch (e) {
            return false;
        }
        if (endpoint)
            endpoint.post(name, copy);
        else
            queue.push([name, copy]);
        return true;
    }

    Object.defineProperty(window, 'corvanta', {
        value: Object.freeze({postMessage: postMessage}),
        writable: false,
        configurable: false,
        enumerable: false
    });

    if (!senderAllowed() || typeof qt === 'undefined' || !qt.webChannelTransport)
        return;
    var QWebChannel = loadChannel();
    new QWebChannel(qt.webChannelTransport, function (channel) {
        endpoint = channel.objects[config.object] || null;
        if (!endpoint)
            return;
        var pending = queue;
        queue = [];
        pending.forEach(function (message) {
            endpoint.post(message[0], message[1]);
        });
    });
})
