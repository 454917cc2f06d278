// The field checks of the site's order form: a field with dataType="Require",
// "Chinese", "Number", "English" or "Email" must hold such a value, or its msg
// is shown. Validate(form, mode): mode 1 names the first fault, 2 all of them
// in one message, 3 writes each beside its field. False stops the post.
var Validator = {
  Require: /\S/,
  Chinese: /^[\u4e00-\u9fa5]+$/,
  Number: /^\d+$/,
  English: /^[A-Za-z]+$/,
  Email: /^[^\s@]+@[^\s@]+\.[^\s@]+$/,
  Validate: function(form, mode) {
    var faults = [];
    for (var i = 0; i < form.elements.length; ++i) {
      var field = form.elements[i], type = field.getAttribute('dataType');
      var note = field.parentNode.querySelector('.validator-msg');
      if (note) note.remove();
      if (!type || !this[type] || this[type].test(field.value)) continue;
      faults.push(field.getAttribute('msg') || type);
      if (mode == 3) {
        note = document.createElement('span');
        note.className = 'validator-msg';
        note.style.color = '#c00';
        note.textContent = ' ' + faults[faults.length - 1];
        field.after(note);
      }
    }
    if (faults.length && mode == 1) alert(faults[0]);
    if (faults.length && mode == 2) alert(faults.join('\n'));
    return faults.length == 0;
  }
};
