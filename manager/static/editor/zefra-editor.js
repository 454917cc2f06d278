// The back office's rich-text editor: each <textarea data-editor="html"> of a
// form becomes a Quill editor. The textarea stays the form's field: it is
// hidden, and filled with the editor's HTML when the form is sent, so the
// page works as before without scripts. Pasted text keeps only the formats
// listed below (Word's and web pages' styles and classes are dropped), and a
// picture is sent to the back office's picture address with the form token,
// then put in at the cursor.
(function () {
  'use strict';
  if (!window.Quill) return;

  var PICTURE_ADDRESS = '/manager/editor_picture.asp';
  var FORMATS = ['header', 'bold', 'italic', 'underline', 'strike', 'list', 'align', 'link', 'image', 'blockquote'];
  var TOOLBAR = [
    [{ header: [2, 3, false] }],
    ['bold', 'italic', 'underline', 'strike'],
    [{ list: 'ordered' }, { list: 'bullet' }, { align: [] }],
    ['link', 'image', 'blockquote'],
    ['clean']
  ];
  var LABELS = {
    'ql-bold': '粗体', 'ql-italic': '斜体', 'ql-underline': '下划线', 'ql-strike': '删除线',
    'ql-list': '列表', 'ql-link': '链接', 'ql-image': '插入图片', 'ql-blockquote': '引用', 'ql-clean': '清除格式'
  };

  function say(form, text) {
    var box = form.querySelector('.editor-message');
    box.textContent = text;
  }

  function pictureHandler(quill, form) {
    return function () {
      var input = document.createElement('input');
      input.type = 'file';
      input.accept = 'image/jpeg,image/png,image/gif,image/webp';
      input.addEventListener('change', function () {
        if (!input.files.length) return;
        var sent = new FormData();
        sent.append('ManagerToken', form.elements.ManagerToken.value);
        sent.append('Upload', input.files[0]);
        say(form, '正在上传图片……');
        fetch(PICTURE_ADDRESS, { method: 'POST', body: sent, credentials: 'same-origin' })
          .then(function (answer) {
            return answer.json().catch(function () { return { error: '上传失败，请重新打开页面后再试。' }; });
          })
          .then(function (answer) {
            if (answer.error) return say(form, answer.error);
            var range = quill.getSelection(true);
            quill.insertEmbed(range.index, 'image', answer.address, 'user');
            quill.setSelection(range.index + 1, 0, 'silent');
            say(form, '');
          })
          .catch(function () { say(form, '上传失败，请检查网络后再试。'); });
      });
      input.click();
    };
  }

  function attach(textarea) {
    var form = textarea.form;
    // After the label, not in it: a click in a label would go to its hidden textarea.
    var label = textarea.closest('label');
    var holder = document.createElement('div');
    holder.className = 'editor';
    label.parentNode.insertBefore(holder, label.nextSibling);
    var area = document.createElement('div');
    holder.appendChild(area);
    if (!form.querySelector('.editor-message')) {
      var message = document.createElement('p');
      message.className = 'editor-message hint';
      message.setAttribute('role', 'status');
      form.insertBefore(message, form.firstChild);
    }
    var quill = new Quill(area, {
      theme: 'snow',
      formats: FORMATS,
      modules: { toolbar: TOOLBAR }
    });
    quill.getModule('toolbar').addHandler('image', pictureHandler(quill, form));
    quill.setContents(quill.clipboard.convert({ html: textarea.value }), 'silent');
    textarea.hidden = true;

    quill.root.setAttribute('role', 'textbox');
    quill.root.setAttribute('aria-multiline', 'true');
    quill.root.setAttribute('aria-label', label.querySelector('span').textContent);
    Array.prototype.forEach.call(holder.querySelectorAll('.ql-toolbar button, .ql-toolbar .ql-picker-label'),
      function (control) {
        var names = control.className.split(' ');
        for (var i = 0; i < names.length; i++) {
          if (LABELS[names[i]]) {
            control.setAttribute('aria-label', LABELS[names[i]] + (control.value ? '（' + control.value + '）' : ''));
            control.title = control.getAttribute('aria-label');
          }
        }
        if (!control.getAttribute('aria-label') && control.classList.contains('ql-picker-label')) {
          control.setAttribute('aria-label', control.parentNode.classList.contains('ql-header') ? '标题' : '对齐');
        }
      });

    // A picture put in without a text of its own is named by the record's title.
    form.addEventListener('submit', function () {
      if (quill.getLength() <= 1) {
        textarea.value = '';
        return;
      }
      var body = document.createElement('div');
      body.innerHTML = quill.root.innerHTML;
      var title = form.elements.Title ? form.elements.Title.value : '';
      Array.prototype.forEach.call(body.querySelectorAll('img:not([alt])'), function (img) { img.alt = title; });
      textarea.value = body.innerHTML;
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll('textarea[data-editor="html"]'), attach);
})();
