// Puts the sign-in state into the signed-out page: the button's state and label, and
// the error label (made on first use inside #hero). Called with (busy, label, error).
((busy, label, error) => {
    const button = document.getElementById('nativeDoubanLogin');
    if (!button)
        return;
    button.disabled = busy;
    const text = button.querySelector('.lbl');
    if (text)
        text.textContent = label;
    let note = document.getElementById('nativeLoginError');
    if (!note) {
        note = document.createElement('div');
        note.id = 'nativeLoginError';
        note.setAttribute('role', 'alert');
        Object.assign(note.style, {
            position: 'absolute',
            zIndex: '41',
            top: 'calc(90 * var(--u))',
            right: 'calc(22 * var(--u))',
            width: 'calc(300 * var(--u))',
            padding: 'calc(9 * var(--u)) calc(12 * var(--u))',
            borderRadius: 'calc(10 * var(--u))',
            background: 'rgba(44, 28, 24, .78)',
            color: 'rgba(255, 226, 220, .96)',
            fontSize: 'max(11px, calc(11 * var(--u)))',
            lineHeight: '1.45',
            textAlign: 'right',
            backdropFilter: 'blur(12px)',
            boxShadow: '0 8px 24px rgba(0, 0, 0, .16)',
            transition: 'opacity .18s ease, transform .18s ease'
        });
        const hero = document.getElementById('hero');
        if (hero)
            hero.appendChild(note);
    }
    note.textContent = error;
    const shown = error !== '';
    note.style.opacity = shown ? '1' : '0';
    note.style.transform = shown ? 'translateY(0)' : 'translateY(-4px)';
    note.style.pointerEvents = shown ? 'auto' : 'none';
})
