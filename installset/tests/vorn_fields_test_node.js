// The web view's script keeps its own list of the drawing's fields; this checks it against the
// field catalogue by what it shows: given an object in which every field has a value, the rows
// are the catalogue's labels in its order (a custom field's "Custom 1" to "Custom 10"), and each
// text row holds the value of the member that kelread names as the catalogue does.
// Usage: node vorn_fields_test_node.js path/to/vorn.js path/to/fields.json
var fs = require('fs');
var vm = require('vm');

var catalogue = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
var context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context, {filename: 'vorn.js'});

// Every member answers: a text field by a value naming it, the custom fields by their index, and
// the dates and the editing time (which the script's object names as its interface does) by a
// number that gives a row.
var props = new Proxy({}, {
    get: function(target, name) {
        if (name === 'Custom') {
            return function(index) { return 'custom ' + index; };
        }
        for (var i = 0; i < catalogue.fields.length; i++) {
            if (catalogue.fields[i].kind === 'text' && catalogue.fields[i].name === name) {
                return 'value of ' + name;
            }
        }
        return 45000.5;
    }
});
context.props = props;
var rows = vm.runInContext('tessaryRows(props)', context);

var expected = [];
catalogue.fields.forEach(function(field) {
    if (field.kind === 'custom') {
        for (var i = 0; i < catalogue.customFieldCount; i++) {
            expected.push({label: field.label + ' ' + (i + 1), value: 'custom ' + i});
        }
    } else {
        expected.push(
            {label: field.label, value: field.kind === 'text' ? 'value of ' + field.name : null});
    }
});

var failures = [];
var labels = rows.map(function(row) { return row.label; });
var expectedLabels = expected.map(function(row) { return row.label; });
if (labels.join('|') !== expectedLabels.join('|')) {
    failures.push(
        'rows [' + labels.join('|') + '], the catalogue\'s [' + expectedLabels.join('|') + ']');
} else {
    expected.forEach(function(row, i) {
        if (row.value !== null && rows[i].value !== row.value) {
            failures.push(
                row.label + ' shows [' + rows[i].value + '], expected [' + row.value + ']');
        }
    });
}
failures.forEach(function(failure) { console.log('FAIL ' + failure); });
console.log(failures.length ? failures.length + ' failed' : 'vorn.js fields: as the catalogue');
process.exit(failures.length ? 1 : 0);
