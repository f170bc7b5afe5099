// Shows the captcha provider's widget in place of the accounts service's login page.
// Called with the provider script's address and the captcha application id. Returns
// "started" once the page has been prepared; the outcome arrives as a "doubanCaptcha"
// message: {status: 'success', ticket, randstr}, {status: 'cancel'} or {status: 'error'}.
(function (scriptURL, appID) {
    function send(body) {
        window.corvanta.postMessage('doubanCaptcha', body);
    }

    Array.prototype.forEach.call(document.body.children, function (child) {
        child.style.display = 'none';
    });

    var root = document.documentElement.style;
    root.visibility = 'visible';
    root.minWidth = '0';
    root.width = '100%';
    root.height = '100%';
    root.background = 'transparent';
    root.overflow = 'auto';
    var body = document.body.style;
    body.margin = '0';
    body.padding = '0';
    body.background = 'transparent';
    body.minWidth = '0';
    body.width = '100%';
    body.height = '100%';

    var container = document.createElement('div');
    container.style.width = '100%';
    container.style.minHeight = '100%';
    container.style.display = 'flex';
    container.style.justifyContent = 'center';
    container.style.alignItems = 'flex-start';
    document.body.appendChild(container);

    var note = document.createElement('p');
    note.textContent = '正在加载安全验证…';
    note.style.textAlign = 'center';
    note.style.font = '13px -apple-system, "PingFang SC", "Noto Sans CJK SC", sans-serif';
    note.style.color = '#667085';
    note.style.marginTop = '40px';
    document.body.appendChild(note);

    function loadProvider() {
        return new Promise(function (resolve, reject) {
            if (typeof window.TencentCaptcha === 'function') {
                resolve();
                return;
            }
            var script = document.createElement('script');
            var timer = setTimeout(function () {
                reject(new Error('timeout'));
            }, 20000);
            script.onload = function () {
                clearTimeout(timer);
                resolve();
            };
            script.onerror = function () {
                clearTimeout(timer);
                reject(new Error('load'));
            };
            script.src = scriptURL;
            document.head.appendChild(script);
        });
    }

    (async function () {
        try {
            await loadProvider();
            note.remove();
            var captcha = new window.TencentCaptcha(container, appID, function (result) {
                if (result && result.ret === 0)
                    send({status: 'success', ticket: result.ticket, randstr: result.randstr});
                else
                    send({status: 'cancel'});
            }, {type: 'embed'});
            captcha.show();
        } catch (e) {
            send({status: 'error'});
        }
    })();
    return 'started';
})
