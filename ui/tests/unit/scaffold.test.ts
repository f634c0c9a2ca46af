import { expect, test } from 'vitest'
import { mount } from '@vue/test-utils'
import App from '../../src/App.vue'

test('the root view mounts', () => {
  expect(mount(App).find('.launch-box').exists()).toBe(true)
})
